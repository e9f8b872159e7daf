#!/bin/bash
# render-face draws the default face in every situation into a JPEG of 1280×720 (checked with ffprobe),
# writes PNG when asked, and refuses a face that isn't there with its error.
set -euo pipefail
tool="$1"
faces="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for situation in full twelve_hour busy empty not_set_up; do
  "$tool" --faces "$faces" --face agents --situation "$situation" --out "$work/$situation.jpg"
  size="$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$work/$situation.jpg")"
  [ "$size" = "mjpeg,1280,720" ] || { echo "$situation: $size"; exit 1; }
done
"$tool" --faces "$faces" --out "$work/face.png"
[ "$(head -c 8 "$work/face.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "not a PNG"; exit 1; }

if "$tool" --faces "$faces" --face nothing-here --out "$work/x.jpg" 2> "$work/err"; then
  echo "drew a face that isn't there"; exit 1
fi
grep -q 'face "nothing-here"' "$work/err"
if "$tool" --faces "$faces" --situation sunny --out "$work/x.jpg" 2> "$work/err"; then exit 1; fi
grep -q "usage: render-face" "$work/err"
