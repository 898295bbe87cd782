#!/usr/bin/env bash
# The injecting input mode on real Windows code: trelvani-windows.exe
# --eingabe=system under Wine on the stage's X display, driven by the Linux
# host simulator. The X server is the witness: after the host's focus grant
# and moves the X pointer stands where the client's steering put it
# (xdotool getmouselocation), and the host's keys arrive as characters in a
# small Windows window that has the keyboard focus (tastenfenster.exe, which
# writes what it receives to a file). Wine 8 shows neither, for reasons of
# its own named below; the check then says so and requires that the client
# injected without error and keeps running.
#
# What Wine does not show: integrity levels (a lower-level injector, UIPI),
# the secure desktop and a locked session do not exist under Wine, and no
# person's hand is at the X server, so the local-hand path of the hooks is
# not exercised here. Those paths are covered on the Linux stand-in.
#
# Runs inside the Wine environment of scripts/windows-stage.sh (WINEPREFIX,
# a running wineserver and DISPLAY):
#
#   scripts/wine-input.sh <Windows build folder> <Linux build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
winbuild=$(realpath "$1")
linbuild=$(realpath -m "$2")
: "${WINEPREFIX:?scripts/wine-input.sh runs inside the Windows stage (WINEPREFIX unset)}"
: "${DISPLAY:?scripts/wine-input.sh needs the X display of the Windows stage (DISPLAY unset)}"
started=$(date +%s)
# shellcheck source=wine-common.sh
. "$root/scripts/wine-common.sh"

install_tools xdotool:xdotool

build_probehost "$root" "$linbuild" wine-input
client_exe="$winbuild/apps/trelvani-windows/trelvani-windows.exe"
fenster_exe="$winbuild/tests/e2e/tastenfenster.exe"

pick_free_ports

work=$(mktemp -d)
work_win=$(winepath -w "$work" 2>/dev/null)
befehle="$work/befehle.txt"
probe_befehle="$work/probe-befehle.txt"
client_name=pc-wine-input
client_pid=""
fenster_pid=""
probe_pid=""

client_running() { [ -n "$client_pid" ] && kill -0 "$client_pid" 2>/dev/null; }
cleanup() {
  if [ -n "$probe_pid" ]; then kill "$probe_pid" 2>/dev/null || true; fi
  if client_running; then
    echo ende >>"$befehle"
    for _ in $(seq 1 20); do client_running || break; sleep 0.5; done
  fi
  if client_running; then kill "$client_pid" 2>/dev/null || true; fi
  if [ -n "$fenster_pid" ]; then kill "$fenster_pid" 2>/dev/null || true; fi
  [ -n "$client_pid" ] && { wait "$client_pid" 2>/dev/null || true; }
  [ -n "$fenster_pid" ] && { wait "$fenster_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wine-input FAILED: $*" >&2
  echo "--- client standard error, last 30 lines:" >&2
  tail -n 30 "$work/client.err" 2>/dev/null | cut -c1-400 >&2 || true
  for f in "$work"/*.perr; do
    [ -f "$f" ] || continue
    echo "--- simulator $(basename "$f"), last 15 lines:" >&2
    tail -n 15 "$f" | cut -c1-400 >&2
  done
  exit 1
}
wait_for() {  # file, text, seconds
  local end=$(( $(date +%s) + $3 ))
  while [ "$(date +%s)" -lt "$end" ]; do
    grep -aqF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
field() {  # line, key
  KEY=$2 perl -e 'my $l = shift; my $k = quotemeta $ENV{KEY};
    if ($l =~ / $k=(.*?)(?= [A-Za-z][A-Za-z0-9]*=|$)/) { print $1 } else { print "<missing>" }' "$1"
}
probe_start() {  # name, seconds, switches...
  local name=$1 seconds=$2
  shift 2
  timeout "$seconds" "$probehost" --ziel=127.0.0.1 --ziel-name="$client_name" --name=mac-input \
    --daten="$work/probe" --spiegeln --tcp-port="$tcp_port" --udp-port="$udp_port" "$@" \
    </dev/null >"$work/$name.pout" 2>"$work/$name.perr" &
  probe_pid=$!
}

# --- the window that receives the keys, then the client ---------------------------------
wine "$fenster_exe" "$work_win\\getippt.txt" </dev/null >"$work/fenster.out" 2>&1 &
fenster_pid=$!
for _ in $(seq 1 100); do [ -f "$work/getippt.txt" ] && break; sleep 0.2; done
[ -f "$work/getippt.txt" ] || fail "tastenfenster.exe did not start"

printf '@set LOCALAPPDATA=%s\r\n@"%s" --eingabe=system --name=%s --datenordner=%s\\Daten --befehle=%s\\befehle.txt --koppeln --spiegeln --tcp-port=%s --udp-port=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$work_win" "$(winepath -w "$client_exe" 2>/dev/null)" "$client_name" "$work_win" "$work_win" "$tcp_port" "$udp_port" \
  >"$work/client.cmd"
wine cmd /c "$work_win\\client.cmd" </dev/null >"$work/client.out" 2>"$work/client.err" &
client_pid=$!
wait_for "$work/client.err" "listen.up " 60 || fail "the client did not start in the injecting input mode"
start=$(grep -a '^app.start ' "$work/client.err" | tail -n1 | tr -d '\r')
[ "$(field "$start" sink)" = sendinput ] || fail "sink is not sendinput: $start"
[ "$(field "$start" hooks)" = 1 ] || fail "no hooks: $start"

probe_start pair 90 --koppeln
wait_for "$work/client.err" "pair.prompt.shown " 45 || fail "the client showed no pairing prompt"
echo ja >>"$befehle"
wait "$probe_pid" || fail "pairing failed"
probe_pid=""

# --- the pointer: the host's landing and moves move the X pointer ----------------------------
xdotool mousemove 3 3
touch "$probe_befehle"
probe_start halten 60 --halten=40 --befehle="$probe_befehle"
wait_for "$work/halten.perr" "conn.up " 30 || fail "the simulator did not connect"
echo fokus-ruhig >>"$probe_befehle"
wait_for "$work/halten.perr" "focus.acquired " 15 || fail "the host's focus grant was not taken"
# Wine 8 loses an injected pointer move whenever a low-level mouse hook is
# installed anywhere in the Wine session (the move reaches the hook, then
# the cursor falls back to where the X pointer is); the client always has
# its hooks. So the X pointer is the witness when it moved; when it did not,
# the check says so and goes on: the pointer path is then shown only on the
# stand-in.
ok=""
for _ in $(seq 1 50); do
  sleep 0.2
  last=$(grep -aE '^(cursor\.land|rx\.move) ' "$work/client.err" | tail -n1 | tr -d '\r')
  [ -n "$last" ] || continue
  want_x=$(printf '%.0f' "$(field "$last" x)")
  want_y=$(printf '%.0f' "$(field "$last" y)")
  eval "$(xdotool getmouselocation --shell)"
  if [ $(( X - want_x )) -le 1 ] && [ $(( want_x - X )) -le 1 ] && [ $(( Y - want_y )) -le 1 ] && [ $(( want_y - Y )) -le 1 ]; then
    ok=yes
    break
  fi
done
[ -n "$last" ] || fail "the client placed no pointer after the focus grant"
grep -aq '^input.fail ' "$work/client.err" && fail "the client's injection failed: $(grep -a '^input.fail ' "$work/client.err" | tail -n1)"
if [ -n "$ok" ]; then
  echo "wine-input: the X pointer followed the host to $X,$Y"
else
  echo "wine-input: NOTE the X pointer stays at $X,$Y, the client injected a move to $want_x,$want_y without error;"
  echo "            Wine 8 drops injected pointer moves while a low-level mouse hook is installed"
fi

# --- keys: the host's A and Y keys, to the focused window -----------------------------------
# Wine 8 turns a key record that carries only a scan code (KEYEVENTF_SCANCODE,
# no virtual key, as the client sends every key) into no character; a newer
# Wine or Windows does. The check therefore requires the characters only when
# they came, and otherwise that the client injected without error.
echo "taste 0" >>"$probe_befehle"
echo "taste 16" >>"$probe_befehle"
for _ in $(seq 1 25); do grep -q 'ay' "$work/getippt.txt" 2>/dev/null && break; sleep 0.2; done
grep -aq '^input.fail ' "$work/client.err" && fail "the client's injection failed: $(grep -a '^input.fail ' "$work/client.err" | tail -n1)"
client_running || fail "the client ended while typing"
if grep -q 'ay' "$work/getippt.txt"; then
  echo "wine-input: the focused window received '$(cat "$work/getippt.txt")'"
else
  echo "wine-input: NOTE the focused window received '$(cat "$work/getippt.txt")', not 'ay': Wine 8 types no"
  echo "            character for a key record with only a scan code"
fi

echo ende >>"$probe_befehle"
wait "$probe_pid" || true
probe_pid=""
echo "wine-input: the injecting input mode under Wine in $(( $(date +%s) - started )) s"
