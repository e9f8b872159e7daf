#!/bin/bash
# Pages of tools/compare-chromium/pages (generated content, list markers and font-relative units unless
# others are named after render-html) against headless Chromium, in the shipped fonts: every element with
# an id within 1 px and the picture's RMSE at most 0.02, so what is tested is in the picture, not only in
# the boxes. Skipped (exit 77) when Chromium or the fonts aren't installed.
set -euo pipefail
render_html="$1"
shift
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(generated-content lists font-units)
pages="$(dirname "$0")/../pages"
. "$(dirname "$0")/shipped_fonts.sh"
status=0
for page in "${names[@]}"; do
  echo "== $page"
  /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$pages/$page.html" --fonts "$fonts" \
    --render-html "$render_html" --fail-above 1 --fail-rmse-above 0.02 || status=1
done
exit $status
