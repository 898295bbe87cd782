#!/usr/bin/env bash
# The load run against the client's Windows build under Wine, injecting
# through Wine's own SendInput (--eingabe=system), with the minimal receiver
# built for Windows and run under Wine as its floor.
#
#   bench/loadhost-wine.sh <Windows build> <Linux build> [seconds-per-rate] [rates] [out-folder]
#
#   Windows build  a MinGW build (scripts/windows-stage.sh) with the targets
#                  trelvani-windows and trelvani-minimalempfaenger
#   Linux build    a build with TRELVANI_BENCH=ON (trelvani-probehost,
#                  trelvani-loadhost)
#   rates          default 1000,4000,8000
#   out-folder     default bench-results/wine-<UTC time>
#
#   TRELVANI_LAST_RUNDEN=N  runs of the whole set (default 3), reported as medians
#   TRELVANI_LAST_EINGABE   the client's input mode, system (default) or log
#
# A private Wine prefix (under the Windows build) and a private Xvfb display;
# the Linux host simulator pairs with the client, then trelvani-loadhost
# streams sealed moves at each rate and reads the Wine process's CPU and
# memory from /proc and the moves its logging sink counted from its log.
# Each run also writes socket-wine-<mode>.txt and socket-floor.txt: the
# receive buffer Linux granted to the UDP socket and the datagrams the kernel
# dropped on it (moves that never reached the program), and the X pointer
# after the client's run.
# Only loopback addresses are used; every process started here is ended.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
winbuild="$(realpath "$1")"
linbuild="$(realpath "$2")"
sekunden="${3:-10}"
raten="${4:-1000,4000,8000}"
aus="${5:-bench-results/wine-$(date -u +%Y%m%dT%H%M%SZ)}"
runden="${TRELVANI_LAST_RUNDEN:-3}"
eingabe="${TRELVANI_LAST_EINGABE:-system}"
client_exe="$winbuild/apps/trelvani-windows/trelvani-windows.exe"
empfaenger_exe="$winbuild/bench/trelvani-minimalempfaenger.exe"
probe="$linbuild/apps/trelvani-probehost/trelvani-probehost"
last="$linbuild/bench/trelvani-loadhost"
for f in "$client_exe" "$empfaenger_exe" "$probe" "$last"; do
  [[ -e "$f" ]] || { echo "missing: $f (build it first)" >&2; exit 2; }
done
mkdir -p "$aus"
aus="$(cd "$aus" && pwd)"

export WINEPREFIX="$winbuild/wine-last"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"  # no menu entries in the home
mkdir -p "$WINEPREFIX"

work=""
xvfb_pid=""
client_pid=""
aufraeumen() {
  [[ -n "$client_pid" ]] && kill "$client_pid" 2>/dev/null
  wineserver -k </dev/null >/dev/null 2>&1 || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  [[ -n "$work" ]] && rm -rf "$work"
  return 0
}
trap aufraeumen EXIT

anzeige="$(mktemp)"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$anzeige" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s "$anzeige" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$anzeige")"
rm -f "$anzeige"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

# shellcheck source=../scripts/freie-ports.sh
. "$root/scripts/freie-ports.sh"
# The Linux process id of the Windows program `name` in this prefix.
wine_pid() {
  local p
  for _ in $(seq 100); do
    for p in /proc/[0-9]*; do
      grep -qa "$1" "$p/cmdline" 2>/dev/null || continue
      tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
      basename "$p"
      return 0
    done
    sleep 0.1
  done
  return 1
}

# The receive buffer granted to the socket on UDP port $1 and the datagrams
# the kernel dropped there (ss's skmem rb and d).
socket_stand() {
  ss -uamnH "sport = :$1" 2>/dev/null | tr -d '\n' | grep -oE 'rb[0-9]+|,d[0-9]+' | tr -d ',' | sed 's/^rb/rcvbuf /; s/^d/drops /' || true
}

for runde in $(seq "$runden"); do
  ziel="$aus/run$runde"
  mkdir -p "$ziel"
  work="$(mktemp -d)"
  work_win="$(winepath -w "$work" 2>/dev/null)"
  pick_free_ports
  tcp=$tcp_port udp=$udp_port

  # The client (injecting through Wine's SendInput unless asked for the
  # logging mode); LOCALAPPDATA is set inside the Windows process tree.
  printf '@set LOCALAPPDATA=%s\r\n@"%s" --eingabe=%s --name=pc-last --datenordner=%s\\Daten --befehle=%s\\befehle.txt --koppeln --spiegeln --tcp-port=%s --udp-port=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' \
    "$work_win" "$(winepath -w "$client_exe" 2>/dev/null)" "$eingabe" "$work_win" "$work_win" "$tcp" "$udp" >"$work/client.cmd"
  wine cmd /c "$work_win\\client.cmd" </dev/null >/dev/null 2>"$work/client.err" &
  client_pid=$!
  for _ in $(seq 600); do grep -aq "^listen.up " "$work/client.err" 2>/dev/null && break; sleep 0.1; done
  pid="$(wine_pid trelvani-windows.exe)" || { echo "the client did not start under Wine" >&2; tail -5 "$work/client.err" >&2; exit 1; }

  gemeinsam=(--ziel=127.0.0.1 --ziel-name=pc-last --name=mac-last --daten="$work/probe" --spiegeln --tcp-port="$tcp" --udp-port="$udp")
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$work/lokal-probe" "$probe" "${gemeinsam[@]}" --koppeln 2>"$work/pair.err" >/dev/null &
  pair_pid=$!
  for _ in $(seq 300); do grep -aq "^pair.prompt.shown " "$work/client.err" 2>/dev/null && break; sleep 0.1; done
  echo ja >>"$work/befehle.txt"
  wait "$pair_pid" || { echo "pairing failed" >&2; tail -5 "$work/pair.err" >&2; exit 1; }

  echo "Wine client (run $runde of $runden): rates $raten, $sekunden s each" >&2
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$work/lokal-probe" "$last" client --pid="$pid" --log="$work/client.err" \
    --raten="$raten" --sekunden="$sekunden" --aus="$ziel" --befehle="$work/befehle.txt" "${gemeinsam[@]}" 2>"$work/last.err" >"$ziel/client-wine-$eingabe.txt" ||
    { echo "load run failed" >&2; tail -5 "$work/last.err" >&2; exit 1; }
  # Where lost moves went: the client's socket as Linux holds it (the buffer
  # granted and the datagrams the kernel dropped on a full buffer), and the X
  # pointer, which Wine moves for each SendInput.
  socket_stand "$udp" >"$ziel/socket-wine-$eingabe.txt"
  echo "xPointer $(xdotool getmouselocation 2>/dev/null | tr ' ' '\n' | grep -E '^[xy]:' | tr '\n' ' ')" >>"$ziel/socket-wine-$eingabe.txt"
  echo ende >>"$work/befehle.txt"
  for _ in $(seq 50); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.2; done
  kill "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  client_pid=""
  cp "$work/client.err" "$ziel/client-wine-$eingabe.log"

  echo "Wine floor (run $runde of $runden)" >&2
  pick_free_ports
  port=$udp_port
  wine "$empfaenger_exe" "$port" </dev/null >"$work/empfaenger.out" 2>"$work/empfaenger.err" &
  client_pid=$!
  epid="$(wine_pid trelvani-minimalempfaenger.exe)" || { echo "the minimal receiver did not start under Wine" >&2; exit 1; }
  sleep 1
  "$last" empfaenger --pid="$epid" --port="$port" --raten="$raten" --sekunden="$sekunden" >"$ziel/floors.txt"
  socket_stand "$port" >"$ziel/socket-floor.txt"
  python3 -c 'import socket,sys; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b"x", ("127.0.0.1", int(sys.argv[1])))' "$port"
  wait "$client_pid" 2>/dev/null || true
  client_pid=""
  rm -rf "$work"
  work=""
done

python3 "$root/bench/loadreport.py" "$aus" "$raten" "wine-$eingabe" "bench/loadhost-wine.sh $*" | tee "$aus/report.txt"
echo "report: $aus/report.txt"
