#!/bin/sh
# The built program started for real: under Xvfb with trayer as the tray host and a session D-Bus of its
# own, the tray icon appears, the first-run window opens (nobody was onboarded in the fresh home), the face
# tools server answers an MCP request, a second start hands over to the first and leaves, and SIGTERM ends
# it through the quit path with both socket files removed.
# With "keyring" as the third argument the session runs gnome-keyring with no keyring made yet, so keeping
# the token brings up its "new keyring" prompt, which nobody answers: the tray icon and the first-run window
# come all the same, the face tools wait, and SIGTERM still ends the program.
# Usage: program_test.sh <lumetra> <artefact folder> [keyring]. Exit 77 when a peer is missing (ctest:
# skipped).
set -u
program=$1
artefacts=$2
mode=${3:-plain}
tools="Xvfb trayer dbus-run-session xwininfo curl"
[ "$mode" = keyring ] && tools="$tools gnome-keyring-daemon dbus-update-activation-environment"
for tool in $tools; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/deps installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
mkdir -p "$work/run" "$artefacts" && chmod 700 "$work/run"
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# A server that another test's Xvfb, ending at the same time on the same display number, left without its
# socket (it removes the socket file as it goes) reports its display but can't be reached: it is started again.
for attempt in 1 2 3; do
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 1800); do [ -s "$work/display" ] && break; sleep 0.1; done
  if [ ! -s "$work/display" ]; then
    echo "SKIP: Xvfb did not start: $(cat "$work/xvfb.log")"
    exit 77
  fi
  reached=no
  for _ in $(seq 1 600); do
    DISPLAY=":$(cat "$work/display")" xwininfo -root >/dev/null 2>&1 && reached=yes && break
    sleep 0.1
  done
  [ "$reached" = yes ] && break
  echo "Xvfb on :$(cat "$work/display") can't be reached (attempt $attempt): $(cat "$work/xvfb.log")"
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=""
done
if [ -z "$xvfb" ]; then
  echo "FAIL: no reachable Xvfb"
  exit 1
fi

# A session bus with nothing to activate: no keyring prompts, and the token goes to its owner-only file.
cat >"$work/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

cat >"$work/session.sh" <<'INNER'
set -u
fail() {
  echo "FAIL: $*"
  [ -n "${app:-}" ] && kill -9 "$app" 2>/dev/null
  [ -n "${tray:-}" ] && kill "$tray" 2>/dev/null
  exit 1
}
# Waits up to a minute for the condition given as a shell command.
wait_for() { for _ in $(seq 1 1800); do eval "$1" && return 0; sleep 0.1; done; return 1; }

trayer --edge top --align right --widthtype request --height 24 >"$WORK/trayer.log" 2>&1 &
tray=$!
wait_for 'xwininfo -root -tree 2>/dev/null | grep -q "\"panel\""' ||
  fail "trayer did not map its panel ($(kill -0 "$tray" 2>/dev/null && echo running || echo exited)): $(cat "$WORK/trayer.log")"

if [ "$MODE" = keyring ]; then
  # The prompter is started by the bus, which must know the display to show it on.
  dbus-update-activation-environment DISPLAY >/dev/null 2>&1 || fail "the bus took no DISPLAY"
  gnome-keyring-daemon --start --components=secrets >"$WORK/keyring.log" 2>&1 || fail "gnome-keyring did not start"
fi

started=$(date +%s.%N)
"$PROGRAM" >"$WORK/lumetra.log" 2>&1 &
app=$!
data="$XDG_DATA_HOME/lumetra"
since_start() { awk -v now="$(date +%s.%N)" -v then="$started" 'BEGIN { printf "%.1f", now - then }'; }

if [ "$MODE" = keyring ]; then
  wait_for 'xwininfo -root -tree | grep -q "\"gcr-prompter\""' ||
    fail "the keyring never prompted: $(xwininfo -root -tree); keyring: $(cat "$WORK/keyring.log")"
  wait_for 'xwininfo -root -tree | grep -A4 "\"panel\"" | grep -q "(\"lumetra\" \"Lumetra\")"' ||
    fail "no tray icon while the keyring prompts: $(xwininfo -root -tree)"
  echo "tray icon $(since_start) s after the start, the keyring's prompt unanswered"
  wait_for 'xwininfo -root -tree | grep -q "\"Welcome to Lumetra\""' ||
    fail "no first-run window while the keyring prompts: $(xwininfo -root -tree)"
  echo "first-run window $(since_start) s after the start"
  xwininfo -root -tree | grep -q '"gcr-prompter"' || fail "the prompt went away by itself"
  [ -S "$data/instance.sock" ] || fail "no instance socket while the keyring prompts"
  [ ! -e "$data/mcp-token" ] || fail "the token went to the file while the keyring was still asking"
  grep -q "Face tools:" "$WORK/lumetra.log" && fail "the face tools served before the token was known"
  kill -TERM "$app"
  wait "$app"
  code=$?
  [ "$code" -eq 0 ] || fail "exit status $code after SIGTERM with the prompt open; log: $(cat "$WORK/lumetra.log")"
  kill "$tray" 2>/dev/null
  cp "$WORK/lumetra.log" "$ARTEFACTS/lumetra-keyring.log"
  echo "PASS"
  exit 0
fi

wait_for '[ -S "$data/mcp.sock" ] && [ -S "$data/instance.sock" ]' || fail "no sockets; log: $(cat "$WORK/lumetra.log")"
# The tray icon is a window of the program embedded in trayer's panel.
wait_for 'xwininfo -root -tree | grep -A4 "\"panel\"" | grep -q "(\"lumetra\" \"Lumetra\")"' ||
  fail "no tray icon in the panel: $(xwininfo -root -tree)"
wait_for 'xwininfo -root -tree | grep -q "\"Welcome to Lumetra\""' ||
  fail "no first-run window: $(xwininfo -root -tree)"
if command -v xwd >/dev/null 2>&1; then xwd -root -silent -out "$ARTEFACTS/desktop.xwd"; fi

port=$(sed -n 's/.*"mcpPort": *\([0-9]*\).*/\1/p' "$XDG_CONFIG_HOME/lumetra/settings.json")
token=$(cat "$data/mcp-token" 2>/dev/null || true)
[ -n "$port" ] || fail "no port saved"
[ -n "$token" ] || fail "no token file"
answer=$(curl -s -m 30 -H "Authorization: Bearer $token" -H "Content-Type: application/json" \
  -H "Accept: application/json, text/event-stream" \
  -d '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"program-test","version":"1"}}}' \
  "http://127.0.0.1:$port/mcp")
echo "$answer" | grep -q '"result"' || fail "the face tools server did not answer initialize: $answer"

timeout 60 "$PROGRAM" >"$WORK/second.log" 2>&1 || fail "a second start did not hand over and leave: $?"
kill -0 "$app" 2>/dev/null || fail "the first start ended when the second came"

kill -TERM "$app"
wait "$app"
code=$?
[ "$code" -eq 0 ] || fail "exit status $code after SIGTERM; log: $(cat "$WORK/lumetra.log")"
[ ! -e "$data/mcp.sock" ] || fail "mcp.sock left behind"
[ ! -e "$data/instance.sock" ] || fail "instance.sock left behind"
kill "$tray" 2>/dev/null
cp "$WORK/lumetra.log" "$ARTEFACTS/lumetra.log"
echo "PASS"
INNER

# The keyring's session bus is the system's standard one, which can start the prompter.
bus_config="--config-file=$work/bus.conf"
[ "$mode" = keyring ] && bus_config="--config-file=/usr/share/dbus-1/session.conf"
DISPLAY=":$(cat "$work/display")" HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/run" PROGRAM="$program" WORK="$work" ARTEFACTS="$artefacts" MODE="$mode" \
  timeout 300 dbus-run-session "$bus_config" -- sh "$work/session.sh"
