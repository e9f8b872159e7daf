#!/bin/sh
# The installed program, as a person installs it: `cmake --install` into a fresh prefix lays out
# versions/<version>/ with the `current` link, a valid desktop entry and its icon; the program started
# through `current` (offscreen) finds its faces and serves the face tools; it finds a newer version in a
# signed feed on a local HTTP server (its key made here), downloads, verifies and installs it at quit; the
# same `current` link then starts the new version, which removes the old one.
# Usage: install_test.sh <cmake> <build tree> <artefact folder>. Exit 77 when a peer is missing.
set -u
cmake=$1
tree=$2
artefacts=$3
for tool in curl openssl python3 desktop-file-validate tar gzip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
prefix="$work/Lumetra Apps"  # a space on the way, as a home folder may have
mkdir -p "$artefacts" "$work/home" "$work/run" "$work/feed" && chmod 700 "$work/run"
server=""
app=""
cleanup() {
  [ -n "$app" ] && kill -9 "$app" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do [ -f "$log" ] && cp "$log" "$artefacts/"; done
  exit 1
}
# Waits up to `limit` seconds (default 120) for the condition given as a shell command.
wait_for() {
  for _ in $(seq 1 $((${2:-120} * 10))); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# 1. The installation.
"$cmake" --install "$tree" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
current=$(readlink "$prefix/current") || fail "no current link"
version=${current#versions/}
[ "$current" = "versions/$version" ] && [ -x "$prefix/$current/bin/lumetra" ] ||
  fail "current names $current, without a program"
[ -d "$prefix/$current/share/lumetra/faces/home" ] || fail "no faces in the version folder"
[ -f "$prefix/$current/share/lumetra/faces/fonts/Inter-Regular.otf" ] || fail "no fonts beside the faces"
entry=$(ls "$prefix"/share/applications/*.desktop 2>/dev/null | head -n 1)
[ -n "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || fail "the desktop entry: $(cat "$work/validate.log")"
grep -qx "Exec=\"$prefix/current/bin/lumetra\"" "$entry" || fail "the entry does not start current: $(cat "$entry")"
icon=$(sed -n 's/^Icon=//p' "$entry")
case "$icon" in "$prefix"/share/icons/hicolor/scalable/apps/*.svg) ;; *) fail "the entry's icon is $icon" ;; esac
[ -s "$icon" ] || fail "no icon at $icon"
readelf -d "$prefix/$current/bin/lumetra" | grep -q 'R.*PATH.*\[\$ORIGIN/../lib\]' ||
  fail "the program's library path is not relative: $(readelf -d "$prefix/$current/bin/lumetra" | grep PATH)"

# 2. A key of our own, and the feed's server.
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>"$work/openssl.log" || fail "openssl genpkey"
public_key=$(openssl pkey -in "$work/key.pem" -pubout -outform DER | tail -c 32 | base64 -w0)
python3 -u -m http.server --bind 127.0.0.1 --directory "$work/feed" 0 >"$work/server.log" 2>&1 &
server=$!
wait_for 'grep -q "port [0-9]*" "$work/server.log"' 30 || fail "no feed server: $(cat "$work/server.log")"
port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
feed="http://127.0.0.1:$port/feed.xml"

# The build information an installation carries, as a vendor's build would write it.
info() {
  printf '{"name": "Lumetra", "id": "app.lumetra.Lumetra", "version": "%s", "update_feed": "%s", "update_public_key": "%s"}\n' \
    "$1" "$feed" "$public_key"
}
info "$version" >"$prefix/$current/share/lumetra/build-info.json"

# 3. The next version: this one's folder with its own build information, packed, signed and offered.
next="$version.1"
cp -a "$prefix/$current" "$work/next"
info "$next" >"$work/next/share/lumetra/build-info.json"
tar --create --gzip --file "$work/feed/lumetra-$next.tar.gz" --directory "$work/next" . || fail "tar"
signature=$(openssl pkeyutl -sign -inkey "$work/key.pem" -rawin -in "$work/feed/lumetra-$next.tar.gz" | base64 -w0)
length=$(wc -c <"$work/feed/lumetra-$next.tar.gz")
cat >"$work/feed/feed.xml" <<FEED
<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:lumetra="urn:lumetra:appcast">
<channel><title>Lumetra</title>
<item><title>Version $next</title><lumetra:version>$next</lumetra:version>
<enclosure url="lumetra-$next.tar.gz" length="$length" type="application/gzip" lumetra:signature="$signature"/>
</item></channel></rss>
FEED

# 4. The installed program through `current`, offscreen, in a home of its own.
start() {
  env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY ${2:-} HOME="$work/home" \
    XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/run" \
    QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 "$prefix/current/bin/lumetra" >"$work/$1.log" 2>&1 &
  app=$!
}
face_tools_answer() {
  url=$(sed -n 's/.*Face tools: \(http[^ ]*\).*/\1/p' "$work/$1.log" | head -n 1)
  token=$(cat "$work/home/data/lumetra/mcp-token" 2>/dev/null)
  [ -n "$url" ] && [ -n "$token" ] || return 1
  curl -s -m 30 -H "Authorization: Bearer $token" -H "Content-Type: application/json" \
    -H "Accept: application/json, text/event-stream" \
    -d '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_faces","arguments":{}}}' "$url"
}
stop() {
  kill -TERM "$app"
  for _ in $(seq 1 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && fail "the program did not quit; log: $(cat "$work/$1.log")"
  wait "$app"
  app=""
}

# What the former name left is taken over under the shipped name, and not while a test hosts the run.
mkdir -p "$work/home/data/Corvel" && echo first >"$work/home/data/Corvel/first.txt"
start first
wait_for 'grep -q "Face tools: http" "$work/first.log"' || fail "no face tools; log: $(cat "$work/first.log")"
answer=$(face_tools_answer first)
# The shipped faces come from the version folder: "home" is one of them.
echo "$answer" | grep -q "own faces: [a-z, ]*home" || fail "list_faces did not list the shipped faces: $answer"
# The first check runs a minute after the start.
wait_for 'grep -q "downloaded and verified $next" "$work/first.log"' 300 ||
  fail "the update was not downloaded; log: $(cat "$work/first.log")"
stop first
[ -f "$work/home/data/lumetra/first.txt" ] || fail "the former name's folder was not taken over"
grep -q "installed $next; it starts next time" "$work/first.log" ||
  fail "the update was not installed at quit; log: $(cat "$work/first.log")"
[ "$(readlink "$prefix/current")" = "versions/$next" ] || fail "current names $(readlink "$prefix/current")"

# 5. The same link starts the new version, which lets the old one go.
start second
wait_for 'grep -q "Face tools: http" "$work/second.log"' || fail "the new version did not start; log: $(cat "$work/second.log")"
running=$(readlink "/proc/$app/exe")
[ "$running" = "$prefix/versions/$next/bin/lumetra" ] || fail "the running program is $running"
face_tools_answer second | grep -q '"result"' || fail "the new version does not serve the face tools"
wait_for '[ ! -e "$prefix/versions/$version" ]' 30 || fail "the old version stayed: $(ls "$prefix/versions")"
grep -q "removed $version, the version before $next" "$work/second.log" || fail "no word of the old version's removal"
stop second

# 6. Under a test host neither the takeover nor the launch sequence runs; the face tools still serve.
mkdir -p "$work/home/data/Corvel" && echo third >"$work/home/data/Corvel/third.txt"
start third XCTestConfigurationFilePath=/dev/null
wait_for 'grep -q "Face tools: http" "$work/third.log"' || fail "no face tools under a test host; log: $(cat "$work/third.log")"
stop third
[ -f "$work/home/data/Corvel/third.txt" ] || fail "the former name's folder was taken over under a test host"
cp "$work/first.log" "$work/second.log" "$work/third.log" "$artefacts/"
echo "PASS"
