#!/bin/bash
# Pages of ../pages against headless Chromium's kept pictures and boxes's kept pictures and boxes of them, in the shipped fonts: every element with an id within 1 px
# and the picture's RMSE at most 0.02, so what is drawn is in the picture, not only in the boxes. The
# pages are named after the render-html path (by default generated content, list markers and
# font-relative units). Skipped (exit 77) when the fonts aren't installed.
set -euo pipefail
render_html="$1"
shift
pages_named=("$@")
[ ${#pages_named[@]} -gt 0 ] || pages_named=(generated-content lists font-units)
pages="$(dirname "$0")/../pages"
. "$(dirname "$0")/shipped_fonts.sh"
status=0
for page in "${pages_named[@]}"; do
  echo "== $page"
  /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$pages/$page.html" --fonts "$fonts" \
    --render-html "$render_html" --fail-above 1 --fail-rmse-above 0.02 --reference "$references" || status=1
done
exit $status
