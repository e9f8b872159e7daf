#!/bin/bash
# Pages against headless Chromium, in the shipped fonts (generated content, list markers and font-relative
# units unless others are named): every element with an id within 1 px and the picture's RMSE at most 0.02, so
# what is drawn is in the picture, not only in the boxes. Skipped (exit 77) when Chromium or the fonts
# aren't installed.
set -euo pipefail
render_html="$1"
pages="$(dirname "$0")/../pages"
. "$(dirname "$0")/shipped_fonts.sh"
status=0
# The pages named after render-html, or these.
shift
[ $# -gt 0 ] || set -- generated-content lists font-units
for page in "$@"; do
  echo "== $page"
  /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$pages/$page.html" --fonts "$fonts" \
    --render-html "$render_html" --fail-above 1 --fail-rmse-above 0.02 || status=1
done
exit $status
