// Writes tests/data/tailwind_corpus.txt: what the real Tailwind CSS v3 prints for each utility class the
// renderer's `tw` parser covers, as "class<TAB>declarations" in the order Tailwind's sheet puts them.
// The first line, "*<TAB>...", holds the custom-property defaults Tailwind sets on every element; a rule for
// an element's children after the first (space-x/y) is named "class > :not([hidden]) ~ :not([hidden])".
//
// Regenerate (needs node and network access for npm once; never part of the build):
//   mkdir -p /tmp/tw && (cd /tmp/tw && npm install tailwindcss@3)
//   NODE_PATH=/tmp/tw/node_modules node lib/htmldraw/css/tests/make_tailwind_corpus.js \
//     > lib/htmldraw/css/tests/data/tailwind_corpus.txt
const postcss = require('postcss');
const tailwind = require('tailwindcss');
const resolveConfig = require('tailwindcss/resolveConfig');
const selectorParser = require('postcss-selector-parser');

// The faces ship Inter and JetBrains Mono; the renderer maps the families to them.
const config = {
  corePlugins: { preflight: false },
  theme: {
    extend: {
      fontFamily: { sans: ['Inter', 'sans-serif'], mono: ['"JetBrains Mono"', 'monospace'] },
    },
  },
};
const theme = resolveConfig({ ...config, content: ['x'] }).theme;

const classes = [];
const add = (...names) => classes.push(...names);
const keys = (scale) => Object.keys(theme[scale]);
const suffix = (k) => (k === 'DEFAULT' ? '' : `-${k}`);
const each = (roots, scale, { negative = false } = {}) => {
  for (const root of roots) {
    for (const k of keys(scale)) {
      add(`${root}${suffix(k)}`);
      if (negative && /^[0-9.\/]+$|^px$|^full$/.test(k)) add(`-${root}${suffix(k)}`);
    }
  }
};

// Layout.
add('block', 'inline-block', 'inline', 'flex', 'inline-flex', 'grid', 'inline-grid', 'contents', 'hidden',
    'flow-root', 'table', 'table-row', 'table-cell', 'list-item');
add('static', 'fixed', 'absolute', 'relative', 'sticky', 'visible', 'invisible', 'collapse', 'isolate',
    'isolation-auto', 'box-border', 'box-content');
each(['inset', 'inset-x', 'inset-y', 'start', 'end', 'top', 'right', 'bottom', 'left'], 'inset', { negative: true });
each(['z'], 'zIndex', { negative: true });
for (const v of ['auto', 'hidden', 'clip', 'visible', 'scroll']) add(`overflow-${v}`, `overflow-x-${v}`, `overflow-y-${v}`);
add('aspect-auto', 'aspect-square', 'aspect-video', 'aspect-[4/3]');
add('float-start', 'float-end', 'float-right', 'float-left', 'float-none', 'clear-start', 'clear-end', 'clear-left',
    'clear-right', 'clear-both', 'clear-none');
add('object-contain', 'object-cover', 'object-fill', 'object-none', 'object-scale-down');
each(['object'], 'objectPosition');

// Flex and grid.
each(['flex'], 'flex');
each(['grow', 'shrink'], 'flexGrow');
each(['basis'], 'flexBasis');
each(['order'], 'order', { negative: true });
add('flex-row', 'flex-row-reverse', 'flex-col', 'flex-col-reverse', 'flex-wrap', 'flex-wrap-reverse', 'flex-nowrap',
    'flex-grow', 'flex-grow-0', 'flex-shrink', 'flex-shrink-0');
each(['grid-cols'], 'gridTemplateColumns');
each(['grid-rows'], 'gridTemplateRows');
each(['col'], 'gridColumn');
each(['row'], 'gridRow');
each(['col-start', 'col-end'], 'gridColumnStart');
each(['row-start', 'row-end'], 'gridRowStart');
each(['auto-cols'], 'gridAutoColumns');
each(['auto-rows'], 'gridAutoRows');
add('grid-flow-row', 'grid-flow-col', 'grid-flow-dense', 'grid-flow-row-dense', 'grid-flow-col-dense');
each(['gap', 'gap-x', 'gap-y'], 'gap');
for (const v of ['normal', 'start', 'end', 'center', 'between', 'around', 'evenly', 'stretch']) add(`justify-${v}`);
for (const v of ['start', 'end', 'center', 'stretch']) add(`justify-items-${v}`, `justify-self-${v}`);
add('justify-self-auto');
for (const v of ['normal', 'center', 'start', 'end', 'between', 'around', 'evenly', 'baseline', 'stretch']) add(`content-${v}`);
for (const v of ['start', 'end', 'center', 'baseline', 'stretch']) add(`items-${v}`);
for (const v of ['auto', 'start', 'end', 'center', 'stretch', 'baseline']) add(`self-${v}`);
for (const v of ['center', 'start', 'end', 'between', 'around', 'evenly', 'baseline', 'stretch']) add(`place-content-${v}`);
for (const v of ['start', 'end', 'center', 'baseline', 'stretch']) add(`place-items-${v}`);
for (const v of ['auto', 'start', 'end', 'center', 'stretch']) add(`place-self-${v}`);

// Tables.
add('inline-table', 'table-caption', 'table-column', 'table-column-group', 'table-footer-group',
    'table-header-group', 'table-row-group', 'table-auto', 'table-fixed', 'caption-top', 'caption-bottom',
    'border-collapse', 'border-separate');
each(['border-spacing', 'border-spacing-x', 'border-spacing-y'], 'borderSpacing');
add('border-spacing-[3px]', 'border-spacing-x-[1.5rem]', 'border-spacing-y-[--gap]');

// Spacing.
each(['p', 'px', 'py', 'ps', 'pe', 'pt', 'pr', 'pb', 'pl'], 'padding');
each(['m', 'mx', 'my', 'ms', 'me', 'mt', 'mr', 'mb', 'ml'], 'margin', { negative: true });
each(['space-x', 'space-y'], 'space', { negative: true });
add('space-x-reverse', 'space-y-reverse', 'space-x-[7px]', '-space-y-[3px]');

// Sizing.
each(['w'], 'width');
each(['h'], 'height');
each(['min-w'], 'minWidth');
each(['max-w'], 'maxWidth');
each(['min-h'], 'minHeight');
each(['max-h'], 'maxHeight');
each(['size'], 'size');

// Typography.
each(['font'], 'fontFamily');
each(['text'], 'fontSize');
each(['font'], 'fontWeight');
each(['tracking'], 'letterSpacing', { negative: true });
add('-tracking-wide', '-tracking-widest');
each(['leading'], 'lineHeight');
for (const v of ['left', 'center', 'right', 'justify', 'start', 'end']) add(`text-${v}`);
add('uppercase', 'lowercase', 'capitalize', 'normal-case', 'italic', 'not-italic', 'truncate', 'text-ellipsis',
    'text-clip', 'underline', 'overline', 'line-through', 'no-underline');
add('normal-nums', 'ordinal', 'slashed-zero', 'lining-nums', 'oldstyle-nums', 'proportional-nums', 'tabular-nums',
    'diagonal-fractions', 'stacked-fractions');
for (const v of ['normal', 'nowrap', 'pre', 'pre-line', 'pre-wrap', 'break-spaces']) add(`whitespace-${v}`);
add('break-normal', 'break-words', 'break-all', 'break-keep');
each(['line-clamp'], 'lineClamp');
add('line-clamp-none');
each(['indent'], 'textIndent', { negative: true });
for (const v of ['baseline', 'top', 'middle', 'bottom', 'text-top', 'text-bottom', 'sub', 'super']) add(`align-${v}`);

// Colours: the whole palette for backgrounds and text, samples elsewhere.
const colorNames = [];
for (const [name, v] of Object.entries(theme.colors)) {
  if (typeof v === 'string') colorNames.push(name);
  else for (const shade of Object.keys(v)) colorNames.push(`${name}-${shade}`);
}
for (const c of colorNames) add(`bg-${c}`, `text-${c}`);
const sample = ['inherit', 'current', 'transparent', 'black', 'white', 'slate-50', 'sky-500', 'red-600', 'emerald-950'];
for (const c of sample) {
  for (const root of ['border', 'border-x', 'border-y', 'border-s', 'border-e', 'border-t', 'border-r', 'border-b',
                      'border-l', 'from', 'via', 'to', 'shadow', 'decoration', 'ring']) add(`${root}-${c}`);
}
for (const m of ['0', '5', '50', '80', '100', '[.35]', '[0.07]']) {
  add(`bg-sky-500/${m}`, `text-white/${m}`, `border-red-600/${m}`, `from-black/${m}`, `via-slate-50/${m}`,
      `to-emerald-950/${m}`, `shadow-sky-500/${m}`);
}
each(['bg-opacity', 'text-opacity', 'border-opacity'], 'opacity');

// Borders and radius.
each(['border', 'border-x', 'border-y', 'border-s', 'border-e', 'border-t', 'border-r', 'border-b', 'border-l'],
     'borderWidth');
for (const v of ['solid', 'dashed', 'dotted', 'double', 'hidden', 'none']) add(`border-${v}`);
each(['rounded', 'rounded-s', 'rounded-e', 'rounded-t', 'rounded-r', 'rounded-b', 'rounded-l', 'rounded-ss',
      'rounded-se', 'rounded-ee', 'rounded-es', 'rounded-tl', 'rounded-tr', 'rounded-br', 'rounded-bl'],
     'borderRadius');

// Effects.
each(['shadow'], 'boxShadow');
each(['opacity'], 'opacity');
each(['ring'], 'ringWidth');
add('ring-inset');
each(['ring-offset'], 'ringOffsetWidth');
add('ring-offset-white', 'ring-offset-sky-500');

// Backgrounds and gradients.
each(['bg'], 'backgroundImage');
for (const root of ['from', 'via', 'to']) {
  for (const k of keys('gradientColorStopPositions')) add(`${root}-${k}`);
}
add('bg-cover', 'bg-contain', 'bg-auto', 'bg-center', 'bg-top', 'bg-bottom', 'bg-left', 'bg-right', 'bg-left-top',
    'bg-right-bottom', 'bg-repeat', 'bg-no-repeat', 'bg-repeat-x', 'bg-repeat-y', 'bg-repeat-round',
    'bg-repeat-space');

// Transforms.
each(['origin'], 'transformOrigin');
each(['translate-x', 'translate-y'], 'translate', { negative: true });
each(['rotate'], 'rotate', { negative: true });
each(['skew-x', 'skew-y'], 'skew', { negative: true });
each(['scale', 'scale-x', 'scale-y'], 'scale', { negative: true });
add('transform', 'transform-cpu', 'transform-gpu', 'transform-none');

// Arbitrary values.
add('w-[37px]', 'h-[calc(100%-2rem)]', 'min-w-[12rem]', 'max-w-[50%]', 'size-[18px]', 'p-[3px]', 'px-[1.5rem]',
    'm-[7px]', '-mt-[3px]', '-ml-[var(--x)]', 'inset-[10%]', 'top-[-4px]', '-top-[4px]', 'z-[5]', 'order-[13]',
    'gap-[18px]', 'gap-x-[2vw]', 'basis-[120px]', 'grow-[2]', 'shrink-[3]', 'flex-[2_2_0%]',
    'grid-cols-[200px_1fr]', 'grid-cols-[repeat(auto-fill,minmax(120px,1fr))]', 'grid-rows-[auto_1fr_auto]',
    'col-span-[3]', 'col-[2/4]', 'row-start-[2]', 'auto-cols-[minmax(0,2fr)]', 'text-[22px]', 'text-[1.5rem]',
    'text-[#0b1220]', 'text-[rgb(10,20,30)]', 'text-[color:var(--ink)]', 'text-[length:var(--size)]',
    'leading-[1.1]', 'leading-[30px]', 'tracking-[0.2em]', 'font-[650]', 'font-["Inter"]', 'bg-[#0b1220]',
    'bg-[#0b1220]/50', 'bg-[#abc]', 'bg-[rgb(1,2,3)]', 'bg-[hsl(200,50%,50%)]', 'bg-[url(assets/rain.png)]',
    'bg-[linear-gradient(red,blue)]', 'border-[3px]', 'border-[#ff0000]', 'border-t-[5px]', 'rounded-[12px]',
    'rounded-t-[3px]', 'shadow-[0_0_8px_#000]', 'shadow-[0_2px_4px_rgb(0,0,0,0.2)]', 'opacity-[.33]',
    'translate-x-[13px]', '-translate-y-[50%]', 'rotate-[17deg]', '-rotate-[5deg]', 'scale-[1.7]',
    'skew-x-[3deg]', 'origin-[20%_40%]', 'from-[#123456]', 'via-[#abcdef]', 'to-[#fedcba]', 'from-[15%]',
    'line-clamp-[8]', 'indent-[2em]', 'object-[25%_75%]', 'bg-[length:200px_100px]', 'bg-[position:10px_20px]',
    'ring-[5px]', 'ring-[#ff00aa]', 'w-[--x]', 'bg-[--tone]', 'text-sm/6', 'text-sm/[17px]', 'text-[13px]/5');

// Classes Tailwind makes nothing of.
add('bg-sky-500/7', 'bg-current/50', 'p-4/50', '-p-4', '-w-auto', 'p-13', 'shadow-lg/50');

// Important.
add('!p-1', '!bg-sky-500', '!-mt-2', '!flex', '!shadow-lg');

async function main() {
  const content = classes.join('\n');
  const result = await postcss([tailwind({ ...config, content: [{ raw: content, extension: 'html' }] })])
      .process('@tailwind base;\n@tailwind utilities;', { from: undefined });
  const lines = [];
  const seen = new Set();
  const text = (decls) => decls.map((d) => `${d.prop}: ${d.value}${d.important ? ' !important' : ''}`).join('; ');
  result.root.walkRules((rule) => {
    if (rule.parent.type !== 'root') return;
    const decls = rule.nodes.filter((n) => n.type === 'decl');
    if (rule.selector.startsWith('*')) {
      lines.push(`*\t${text(decls)}`);
      return;
    }
    const selectors = selectorParser().astSync(rule.selector);
    if (selectors.nodes.length !== 1) return;
    const parts = selectors.nodes[0].nodes;
    if (parts.length === 0 || parts[0].type !== 'class') return;
    let name = parts[0].value;
    if (parts.length > 1) {
      const rest = selectors.nodes[0].clone();
      rest.nodes.shift();
      if (rest.toString().trim() !== '> :not([hidden]) ~ :not([hidden])') return;
      name += ' > :not([hidden]) ~ :not([hidden])';
    }
    if (seen.has(name)) return;
    seen.add(name);
    lines.push(`${name}\t${text(decls)}`);
  });
  // Classes Tailwind made nothing of are listed too, so the test knows they must stay unknown.
  for (const c of classes) {
    if (!seen.has(c) && !seen.has(`${c} > :not([hidden]) ~ :not([hidden])`)) lines.push(`${c}\t`);
  }
  process.stdout.write(lines.join('\n') + '\n');
}

main();
