#!/bin/bash
# Compares one face-like page with headless Chromium's kept picture and boxes of it: every element with an
# id within 1 px.
set -euo pipefail
render_html="$1"
page="$2"
exec /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$page" --fonts /usr/share/fonts/opentype/inter \
  --render-html "$render_html" --fail-above 1 --reference "$(dirname "$0")/../references"
