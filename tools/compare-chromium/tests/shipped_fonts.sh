# Sourced by the comparison tests: exits 77 (skipped) when the shipped fonts aren't installed, else sets
# $fonts to a folder of links to them, removed when the test exits, and $references to the folder of
# Chromium's kept pictures and boxes that the pages are compared with.
references="$(dirname "${BASH_SOURCE[0]}")/../references"
inter=/usr/share/fonts/opentype/inter
mono=/usr/share/fonts/truetype/jetbrains-mono
[ -d "$inter" ] && [ -d "$mono" ] || { echo "Inter or JetBrains Mono isn't installed"; exit 77; }
fonts="$(mktemp -d)"
trap 'rm -rf "$fonts"' EXIT
ln -s "$inter"/*.otf "$fonts"/
ln -s "$mono"/*.ttf "$fonts"/

# compare_pages RENDER_HTML "PAGE BOUND"... -- ARGUMENTS...: each page of ../pages against Chromium's, its
# picture's RMSE at most its bound, with the further arguments for compare-chromium; fails when any does.
compare_pages() {
  local render_html="$1" cases=() status=0
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do cases+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  for case in "${cases[@]}"; do
    set -- $case "$@"
    echo "== $1"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../compare-chromium" \
      "$(dirname "${BASH_SOURCE[0]}")/../pages/$1.html" --fonts "$fonts" --render-html "$render_html" \
      --fail-rmse-above "$2" --reference "$references" "${@:3}" || status=1
    shift 2
  done
  return $status
}
