# Sourced by the comparison tests: exits 77 (skipped) when Chromium or the shipped fonts aren't installed,
# else sets $fonts to a folder of links to them, removed when the test exits.
[ -x /usr/bin/chromium ] || { echo "chromium isn't installed"; exit 77; }
inter=/usr/share/fonts/opentype/inter
mono=/usr/share/fonts/truetype/jetbrains-mono
[ -d "$inter" ] && [ -d "$mono" ] || { echo "Inter or JetBrains Mono isn't installed"; exit 77; }
fonts="$(mktemp -d)"
trap 'rm -rf "$fonts"' EXIT
ln -s "$inter"/*.otf "$fonts"/
ln -s "$mono"/*.ttf "$fonts"/
