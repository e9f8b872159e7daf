#!/bin/bash
# Pages of tools/compare-chromium/pages (generated content, list markers and font-relative units unless
# others are named after render-html) against headless Chromium, in the shipped fonts: every element with
# an id within 1 px and the picture's RMSE at most 0.02, so what is tested is in the picture, not only in
# the boxes. Skipped (exit 77) when Chromium or the fonts aren't installed.
set -euo pipefail
render_html="$1"
shift
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(generated-content lists font-units)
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
for page in "${names[@]}"; do
  echo "== $page"
  /usr/bin/python3 "$(dirname "$0")/../compare-chromium" "$pages/$page.html" --fonts "$fonts" \
    --render-html "$render_html" --fail-above 1 --fail-rmse-above 0.02 || status=1
done
exit $status
