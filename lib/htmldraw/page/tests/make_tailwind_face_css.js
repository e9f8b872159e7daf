// Writes tests/data/tailwind_face.css: the CSS the real Tailwind CSS v3 makes for the classes of
// tests/data/tailwind_face.html (no preflight; the faces' fonts as sans and mono).
//
// Regenerate (needs node and, once, network access for npm; never part of the build):
//   mkdir -p /tmp/tw && (cd /tmp/tw && npm install tailwindcss@3)
//   NODE_PATH=/tmp/tw/node_modules node lib/htmldraw/page/tests/make_tailwind_face_css.js
const fs = require('fs');
const path = require('path');
const postcss = require('postcss');
const tailwind = require('tailwindcss');

const data = path.join(__dirname, 'data');
const html = fs.readFileSync(path.join(data, 'tailwind_face.html'), 'utf8');
const classes = [...html.matchAll(/ATTR="([^"]*)"/g)].map((m) => m[1]).join(' ');
const config = {
  content: [{ raw: classes, extension: 'html' }],
  corePlugins: { preflight: false },
  theme: { extend: { fontFamily: { sans: ['Inter', 'sans-serif'], mono: ['"JetBrains Mono"', 'monospace'] } } },
};
postcss([tailwind(config)])
    .process('@tailwind base;\n@tailwind utilities;', { from: undefined })
    .then((result) => fs.writeFileSync(path.join(data, 'tailwind_face.css'), result.css + '\n'));
