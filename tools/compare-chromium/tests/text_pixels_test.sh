#!/bin/bash
# Text-heavy pages against headless Chromium, pixel for pixel: each page's picture RMSE must stay under
# its bound (0.02 for the text pages; for the other, the figure reached so far with a little room).
# Skipped (exit 77) when Chromium or the fonts aren't installed.
set -euo pipefail
render_html="$1"
pages="$(dirname "$0")/../pages"
[ -x /usr/bin/chromium ] || { echo "chromium isn't installed"; exit 77; }
inter=/usr/share/fonts/opentype/inter
mono=/usr/share/fonts/truetype/jetbrains-mono
[ -d "$inter" ] && [ -d "$mono" ] || { echo "Inter or JetBrains Mono isn't installed"; exit 77; }
fonts="$(mktemp -d)"
trap 'rm -rf "$fonts"' EXIT
ln -s "$inter"/*.otf "$fonts"/
ln -s "$mono"/*.ttf "$fonts"/
status=0
for case in "text-paragraphs 0.02" "text-dashboard 0.02" "positioning 0.008"; do
  set -- $case
  echo "== $1"
  /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$pages/$1.html" --fonts "$fonts" \
    --render-html "$render_html" --fail-rmse-above "$2" || status=1
done
exit $status
