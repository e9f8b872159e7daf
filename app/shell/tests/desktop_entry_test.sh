#!/bin/sh
# The launcher's entry names the installed program under prefixes with the characters the desktop entry
# format makes special (a space, `"`, `$`, `` ` ``, `\`): the entry is valid, and GLib's own launcher
# (`gio launch`) starts the program it names. A `%` is written as the format asks (`%%`) but GLib looks
# the program up before it reads the field codes, so it isn't tried here.
# Usage: desktop_entry_test.sh <cmake> <source tree>. Exit 77 when a peer is missing (1 under CI=true).
set -u
cmake=$1
source=$2
for tool in desktop-file-validate gio; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/deps installs it)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for name in 'plain' 'two words' 'dollar$HOME' 'quote"d' 'back`tick' 'back\slash' 'all "$`\ of them'; do
  prefix="$work/$name"
  mkdir -p "$prefix/current/bin"
  printf '#!/bin/sh\necho started >"%s/started"\n' "$work" >"$prefix/current/bin/lumetra"
  chmod +x "$prefix/current/bin/lumetra"
  rm -f "$work/started"
  "$cmake" -DKIROVA_ENTRY_IN="$source/app/shell/install/lumetra.desktop.in" -DKIROVA_ENTRY_OUT="$work/entry.desktop" \
    -DKIROVA_ENTRY_PREFIX="$prefix" -DKIROVA_ENTRY_ICON=share/icons/lumetra.svg -DKIROVA_APP_NAME=Lumetra \
    -P "$source/cmake/desktop_entry.cmake" || { echo "FAIL [$name]: the entry wasn't written"; status=1; continue; }
  if ! desktop-file-validate "$work/entry.desktop"; then
    echo "FAIL [$name]: invalid entry: $(grep '^Exec=' "$work/entry.desktop")"
    status=1
    continue
  fi
  env -u DISPLAY -u WAYLAND_DISPLAY gio launch "$work/entry.desktop" >"$work/gio.log" 2>&1
  for _ in $(seq 1 1800); do [ -f "$work/started" ] && break; sleep 0.1; done
  if [ ! -f "$work/started" ]; then
    echo "FAIL [$name]: gio launch didn't start $prefix/current/bin/lumetra: $(cat "$work/gio.log")" \
      "$(grep '^Exec=' "$work/entry.desktop")"
    status=1
  fi
done
exit $status
