#!/bin/bash
# Draws the face-like effect pages (gradients and shadows on a card; transformed and filtered badges;
# every gradient form and background layer placement)
# with render-html and with headless Chromium: boxes within 1 px, and at most 1 % of pixels apart.
set -euo pipefail
tool="$1"
source_dir="$2"
references="$source_dir/tools/compare-chromium/references"  # Chromium's pictures and boxes
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/fonts"
ln -s /usr/share/fonts/opentype/inter/Inter-Regular.otf "$work/fonts/"
for page in effects-card effects-badge effects-gradients; do
  echo "== $page"
  "$source_dir/tools/compare-chromium/compare-chromium" "$source_dir/tools/render-html/tests/data/$page.html" \
    --fonts "$work/fonts" --render-html "$tool" --reference "$references" --keep "$work/$page" --fail-above 1 --fail-pixels-above 1 |
    grep -E "^(largest|pixels)"
done
