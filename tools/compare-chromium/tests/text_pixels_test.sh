#!/bin/bash
# Text-heavy pages against headless Chromium's kept pictures and boxes, pixel for pixel: each page's picture RMSE must stay under
# its bound (0.02 for the text pages; for the other, the figure reached so far with a little room), and
# the positioning page's boxes within 1 px. Skipped (exit 77) when the fonts aren't installed.
set -euo pipefail
. "$(dirname "$0")/shipped_fonts.sh"
status=0
compare_pages "$1" "text-paragraphs 0.02" "text-dashboard 0.02" || status=1
compare_pages "$1" "positioning 0.008" -- --fail-above 1 || status=1
exit $status
