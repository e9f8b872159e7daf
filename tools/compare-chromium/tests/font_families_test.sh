#!/bin/bash
# Generic font families and the monospace elements against headless Chromium, with Chromium given the
# shipped fonts for the generic names: every element with an id within 1 px, picture RMSE at most 0.02.
# Skipped (exit 77) when Chromium or the fonts aren't installed.
set -euo pipefail
render_html="$1"
pages="$(dirname "$0")/../pages"
. "$(dirname "$0")/shipped_fonts.sh"
/usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$pages/font-families.html" --fonts "$fonts" \
  --render-html "$render_html" --fail-above 1 --fail-rmse-above 0.02 \
  --alias sans-serif=Inter --alias serif=Inter --alias system-ui=Inter --alias "monospace=JetBrains Mono"
