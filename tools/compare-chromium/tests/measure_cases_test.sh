#!/bin/bash
# measure-conformance-cases against headless Chromium: a case whose boxes follow the viewport (vh) is
# measured in a viewport of the window's full size. Skipped (exit 77) without Chromium or the Ahem face.
set -euo pipefail
ahem="$(dirname "$0")/../../../../shared/conformance/layout/ahem.woff2"
[ -x /usr/bin/chromium ] || { echo "chromium isn't installed"; exit 77; }
[ -f "$ahem" ] || { echo "no Ahem face at $ahem"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/case.xml" <<'CASE'
<test name="viewport_units" use-rounding="true">
  <viewport width="400px" height="max-content" />
  <input>
    <div display="block">
      <div display="block" height="50vh" width="10vw" />
      <text display="block">X</text>
    </div>
  </input>
</test>
CASE
/usr/bin/python3 "$(dirname "$0")/../measure-conformance-cases" "$work/case.xml" --ahem "$ahem"
expected='<node x="0" y="0" width="400" height="370">
      <node x="0" y="0" width="128" height="360" />
      <node x="0" y="360" width="400" height="10" />'
grep -qzF "$expected" "$work/case.xml" || { echo "measured otherwise:"; cat "$work/case.xml"; exit 1; }
