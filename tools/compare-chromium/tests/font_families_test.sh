#!/bin/bash
# Generic font families and the monospace elements against headless Chromium, with Chromium given the
# shipped fonts for the generic names: every element with an id within 1 px, picture RMSE at most 0.02.
# Skipped (exit 77) when Chromium or the fonts aren't installed.
set -euo pipefail
render_html="$1"
pages="$(dirname "$0")/../pages"
[ -x /usr/bin/chromium ] || { echo "chromium isn't installed"; exit 77; }
inter=/usr/share/fonts/opentype/inter
mono=/usr/share/fonts/truetype/jetbrains-mono
[ -d "$inter" ] && [ -d "$mono" ] || { echo "Inter or JetBrains Mono isn't installed"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/fonts"
ln -s "$inter"/*.otf "$work/fonts"/
ln -s "$mono"/*.ttf "$work/fonts"/
exec /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$pages/font-families.html" --fonts "$work/fonts" \
  --render-html "$render_html" --keep "$work/pictures" --fail-above 1 --fail-rmse-above 0.02 \
  --alias sans-serif=Inter --alias serif=Inter --alias system-ui=Inter --alias "monospace=JetBrains Mono"
