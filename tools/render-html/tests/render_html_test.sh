#!/bin/bash
# Runs render-html on a small page and checks what it writes: a PNG of the asked size and the boxes of the
# elements that have an id, in canvas px. With Chromium on the machine, also checks the boxes against it.
set -euo pipefail
tool="$1"
source_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir "$work/fonts"
cp /usr/share/fonts/opentype/inter/Inter-Regular.otf "$work/fonts/"
cat > "$work/page.html" <<'HTML'
<body style="margin:0;font-family:Inter">
  <div id="row" style="display:flex;gap:10px;padding:5px">
    <div id="a" style="width:40px;height:30px;background:red"></div>
    <div id="b" style="flex:1;border:2px solid blue">text</div>
  </div>
  <div style="height:10px"><span>no id, not listed</span></div>
</body>
HTML

"$tool" "$work/page.html" --fonts "$work/fonts" --width 320 --height 200 --out "$work/out.png" --boxes "$work/boxes.json"

# PNG signature, then the IHDR width and height (big-endian) at bytes 16..23.
[ "$(head -c 8 "$work/out.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "not a PNG"; exit 1; }
[ "$(od -An -tu1 -j16 -N8 "$work/out.png" | tr -s ' ' | sed 's/^ //')" = "0 0 1 64 0 0 0 200" ] || { echo "wrong size"; exit 1; }

/usr/bin/python3 - "$work/boxes.json" <<'PY'
import json, sys
boxes = {b["id"]: b for b in json.load(open(sys.argv[1]))["boxes"]}
assert sorted(boxes) == ["a", "b", "row"], boxes
assert (boxes["row"]["x"], boxes["row"]["y"], boxes["row"]["width"]) == (0, 0, 320), boxes["row"]
assert (boxes["a"]["x"], boxes["a"]["y"], boxes["a"]["width"], boxes["a"]["height"]) == (5, 5, 40, 30), boxes["a"]
assert (boxes["b"]["x"], boxes["b"]["width"]) == (55, 260), boxes["b"]
PY

# Bad arguments are refused with the usage text.
if "$tool" "$work/page.html" --out "$work/x.png" 2> "$work/err"; then echo "accepted a call without --fonts"; exit 1; fi
grep -q "usage: render-html" "$work/err"

if [ -x /usr/bin/chromium ]; then
  # Chromium's windows are at least 500 px wide, so the comparison uses a larger canvas.
  "$source_dir/tools/compare-chromium/compare-chromium" "$work/page.html" --fonts "$work/fonts" --width 640 \
    --height 360 --render-html "$tool" --fail-above 0.5 > "$work/compare.txt" || { cat "$work/compare.txt"; exit 1; }
else
  echo "no chromium: the comparison with it was not run"
fi
echo "render-html: ok"
