#!/bin/bash
# Text-heavy pages against headless Chromium, pixel for pixel: each page's picture RMSE must stay under
# its bound (0.02 for the text pages; for the other, the figure reached so far with a little room).
# Skipped (exit 77) when Chromium or the fonts aren't installed.
set -euo pipefail
render_html="$1"
pages="$(dirname "$0")/../pages"
. "$(dirname "$0")/shipped_fonts.sh"
status=0
for case in "text-paragraphs 0.02" "text-dashboard 0.02" "positioning 0.008"; do
  set -- $case
  echo "== $1"
  /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$pages/$1.html" --fonts "$fonts" \
    --render-html "$render_html" --fail-rmse-above "$2" || status=1
done
exit $status
