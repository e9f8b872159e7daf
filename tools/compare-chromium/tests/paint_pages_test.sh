#!/bin/bash
# Backdrop filters, border and outline styles, blend modes and clip paths against headless Chromium, in the shipped
# fonts: every element with an id within 1 px and the picture's RMSE at most 0.02. Skipped (exit 77)
# when Chromium or the fonts aren't installed.
set -euo pipefail
render_html="$1"
pages="$(dirname "$0")/../pages"
[ -x /usr/bin/chromium ] || { echo "chromium isn't installed"; exit 77; }
inter=/usr/share/fonts/opentype/inter
[ -d "$inter" ] || { echo "Inter isn't installed"; exit 77; }
fonts="$(mktemp -d)"
trap 'rm -rf "$fonts"' EXIT
ln -s "$inter"/*.otf "$fonts"/
status=0
for page in backdrop-filter border-styles outlines blend-modes clip-path; do
  echo "== $page"
  /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$pages/$page.html" --fonts "$fonts" \
    --render-html "$render_html" --fail-above 1 --fail-rmse-above 0.02 || status=1
done
exit $status
