#!/bin/bash
# Compares one face-like page with headless Chromium: every element with an id within 1 px. Skipped
# (exit 77) when Chromium isn't installed.
set -euo pipefail
render_html="$1"
page="$2"
[ -x /usr/bin/chromium ] || { echo "chromium isn't installed"; exit 77; }
exec /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$page" --fonts /usr/share/fonts/opentype/inter \
  --render-html "$render_html" --fail-above 1
