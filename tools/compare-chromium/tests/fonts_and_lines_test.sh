#!/bin/bash
# Generic font families, the monospace elements, line boxes from font metrics and atomic inlines, and
# white space, tabs and soft hyphens against headless Chromium's kept pictures and boxes, Chromium given
# the shipped fonts for the generic names: every element with an id within 1 px, and the picture's RMSE under its bound
# (0.02; the line page is dense dark text, whose antialiasing alone comes to 0.0204). Skipped (exit 77)
# when the fonts aren't installed.
set -euo pipefail
. "$(dirname "$0")/shipped_fonts.sh"
compare_pages "$1" "font-families 0.02" "line-metrics 0.021" "white-space 0.02" -- --fail-above 1 \
  --alias sans-serif=Inter --alias serif=Inter --alias system-ui=Inter --alias "monospace=JetBrains Mono"
