#!/usr/bin/env bash
# Whole faces written as an AI app writes them, against headless Chromium's kept pictures and boxes given the shipped fonts for the
# generic names: every element with an id within 1 px and the picture's RMSE at most 0.02. The newspaper and
# terminal faces beside it in ../pages don't pass yet (serif fonts, border snapping). Skipped (exit 77) when
# Chromium or the fonts aren't installed.
set -euo pipefail
. "$(dirname "$0")/shipped_fonts.sh"
compare_pages "$1" "glass-home 0.02" -- --fail-above 1 \
  --alias sans-serif=Inter --alias serif=Inter --alias system-ui=Inter --alias "monospace=JetBrains Mono"
