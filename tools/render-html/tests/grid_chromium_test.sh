#!/bin/bash
# Grid pages laid out as a face would use them (areas, auto-fill, spans, fit-content, dense flow, nested
# grids, baseline-aligned cards) checked box by box against headless Chromium's kept pictures and boxes: every element with an id
# within 1 px.
set -euo pipefail
tool="$1"
source_dir="$2"
references="$source_dir/tools/compare-chromium/references"  # Chromium's pictures and boxes
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/fonts"
ln -s /usr/share/fonts/opentype/inter/Inter-Regular.otf /usr/share/fonts/opentype/inter/Inter-Bold.otf "$work/fonts/"
for page in grid_face grid_tracks grid_cards; do
  "$source_dir/tools/compare-chromium/compare-chromium" "$source_dir/tools/render-html/tests/data/$page.html" \
    --fonts "$work/fonts" --width 640 --height 360 --render-html "$tool" --reference "$references" --tolerance 1 --fail-above 1 \
    > "$work/$page.txt" || { cat "$work/$page.txt"; exit 1; }
  grep "largest box difference" "$work/$page.txt" | sed "s/^/$page: /"
done
echo "grid comparison: ok"
