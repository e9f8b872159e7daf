#!/bin/bash
# Text-heavy pages against headless Chromium, pixel for pixel: each page's picture RMSE must stay under
# its bound (0.02 for the text pages; for the other, the figure reached so far with a little room).
# Skipped (exit 77) when Chromium or the fonts aren't installed.
set -euo pipefail
. "$(dirname "$0")/shipped_fonts.sh"
compare_pages "$1" "text-paragraphs 0.02" "text-dashboard 0.02" "positioning 0.008"
