#!/usr/bin/env bash
# Streaming load run against the client on loopback, with the floors measured
# in the same run, a text report and a latency plot.
#
#   bench/loadhost.sh [build-folder] [seconds-per-rate] [rates] [out-folder] [modes]
#
#   build-folder  a build with TRELVANI_BENCH=ON (default: build)
#   rates         comma list, 0 = as fast as one sending thread can
#                 (default: 125,1000,4000,8000,0)
#   out-folder    default: bench-results/<UTC time>
#   modes         the client's input modes, comma list of log and system
#                 (default: log,system)
#
#   TRELVANI_LAST_RUNDEN=N  runs of the whole set (default 3); the report
#                           gives the median of each figure over the runs
#   TRELVANI_LAST_TASTEN=N  key presses and clicks in the system mode for the
#                           latency of keys and clicks (default 100; 0: none)
#   TRELVANI_ERSATZ_GROBER_ZEITGEBER=1  the stand-in has no high-resolution
#                           timer, as Windows before 10 version 1803: the
#                           client and the in-process pipelines then never
#                           linger (the linger off, to weigh it)
#   TRELVANI_ERSATZ_EINSPIELDAUER=US  every SendInput of the stand-in takes US
#                           microseconds (1000: about Wine's pace), in the
#                           client and in the in-process injecting floor
#
# For each mode a fresh client is paired with the host simulator (the system
# mode injects through the stand-in's SendInput, which notes the time of
# each key and button call), then trelvani-loadhost logs in, takes the focus
# and streams sealed pointer moves at each rate with an echo every 100 ms,
# reading the client's CPU and memory from /proc and the moves its logging
# sink counted from its log, and from its health lines the wait of the moves
# and the merged pointer writes. Then the floors: a plain UDP echo, the raw
# AEAD open, a minimal receiver, a receiver that only receives and opens
# each datagram, the client's receive pipeline in process with
# the latency from send to sink, and the same into SendInput.
# Only loopback addresses are used; the run ends by itself.
set -euo pipefail

build="${1:-build}"
sekunden="${2:-10}"
raten="${3:-125,1000,4000,8000,0}"
aus="${4:-bench-results/$(date -u +%Y%m%dT%H%M%SZ)}"
arten="${5:-log,system}"
runden="${TRELVANI_LAST_RUNDEN:-3}"
tasten="${TRELVANI_LAST_TASTEN:-100}"
client="$build/apps/trelvani-windows/trelvani-windows"
probe="$build/apps/trelvani-probehost/trelvani-probehost"
last="$build/bench/trelvani-loadhost"
[[ -x "$client" && -x "$probe" && -x "$last" ]] || { echo "build first (TRELVANI_BENCH=ON): $client, $probe, $last" >&2; exit 2; }
mkdir -p "$aus"
aus="$(cd "$aus" && pwd)"

ordner=""
client_pid=""
aufraeumen() {
  [[ -n "$client_pid" ]] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null
  [[ -n "$ordner" ]] && rm -rf "$ordner"
  return 0
}
trap aufraeumen EXIT

# shellcheck source=../scripts/freie-ports.sh
. "$(dirname "$0")/../scripts/freie-ports.sh"

# One client in one input mode: paired afresh, loaded at every rate; the
# figures go to $2/client-<mode>.txt.
client_lauf() {
  local art="$1" ziel="$2"
  ordner="$(mktemp -d)"
  pick_free_ports
  local tcp=$tcp_port udp=$udp_port
  local ports=(--tcp-port="$tcp" --udp-port="$udp")
  local eingabe=() zeiten=()
  if [[ "$art" == system ]]; then
    eingabe=(--eingabe=system)
    [[ "$tasten" != 0 ]] && zeiten=(--zeiten="$ordner/einspielzeiten" --tasten="$tasten")
  fi
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal" TRELVANI_ERSATZ_ORDNER="$ordner/maschine" \
    TRELVANI_ERSATZ_EINSPIELZEITEN="$ordner/einspielzeiten" \
    "$client" --spiegeln --name=pc-last --datenordner="$ordner/client" --befehle="$ordner/befehle.txt" --koppeln \
    "${eingabe[@]}" "${ports[@]}" 2>"$ordner/client.err" >/dev/null &
  client_pid=$!
  for _ in $(seq 100); do grep -q "^listen.up " "$ordner/client.err" 2>/dev/null && break; sleep 0.1; done

  local gemeinsam=(--ziel=127.0.0.1 --ziel-name=pc-last --name=mac-last --daten="$ordner/probe" --spiegeln "${ports[@]}")
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal-probe" "$probe" "${gemeinsam[@]}" --koppeln \
    2>"$ordner/pair.err" >/dev/null &
  local pair_pid=$!
  for _ in $(seq 100); do grep -q "^pair.prompt.shown " "$ordner/client.err" 2>/dev/null && break; sleep 0.1; done
  echo ja >>"$ordner/befehle.txt"
  wait "$pair_pid" || { echo "pairing failed" >&2; tail -5 "$ordner/pair.err" >&2; exit 1; }

  echo "client ($art) load run: rates $raten, $sekunden s each" >&2
  # TRELVANI_LAST_PERF=1: a cpu-clock profile of the client during the load
  # run (perf from linux-perf), written as client-<mode>.perf.txt; =dwarf
  # unwinds the stacks from debug information, which also shows the callers
  # inside libc (malloc, free) in a build without frame pointers.
  local perf_pid=""
  if [[ "${TRELVANI_LAST_PERF:-0}" != 0 ]] && command -v perf >/dev/null; then
    local stapel=(-g)
    [[ "${TRELVANI_LAST_PERF}" == dwarf ]] && stapel=(--call-graph dwarf,16384)
    perf record -q -e cpu-clock "${stapel[@]}" -o "$ziel/client-$art.perf.data" -p "$client_pid" 2>/dev/null &
    perf_pid=$!
  fi
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal-probe" "$last" client --pid="$client_pid" \
    --log="$ordner/client.err" --raten="$raten" --sekunden="$sekunden" --aus="$ziel" --befehle="$ordner/befehle.txt" "${zeiten[@]}" "${gemeinsam[@]}" \
    2>"$ordner/last.err" >"$ziel/client-$art.txt" || { echo "load run failed" >&2; tail -5 "$ordner/last.err" >&2; exit 1; }
  if [[ -n "$perf_pid" ]]; then
    kill -INT "$perf_pid" 2>/dev/null; wait "$perf_pid" 2>/dev/null || true
    perf report -q -i "$ziel/client-$art.perf.data" --no-children --sort sym 2>/dev/null | head -60 >"$ziel/client-$art.perf.txt" || true
  fi
  kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null || true
  client_pid=""
  cp "$ordner/client.err" "$ziel/client-$art.log"
  cp "$ordner/last.err" "$ziel/host-$art.log"
  [[ -f "$ordner/einspielzeiten" ]] && cp "$ordner/einspielzeiten" "$ziel/client-$art-sendinput.txt"
  grep -E "^(udp\.drop|client\.health|udp\.rx\.error)" "$ordner/client.err" | tail -20 >"$ziel/client-$art-log-tail.txt" || true
  rm -rf "$ordner"
  ordner=""
}

for runde in $(seq "$runden"); do
  ziel="$aus/run$runde"
  mkdir -p "$ziel"
  IFS=, read -ra liste <<<"$arten"
  for art in "${liste[@]}"; do client_lauf "$art" "$ziel"; done
  echo "floors (run $runde of $runden)" >&2
  ordner="$(mktemp -d)"
  # Its own log goes beside the run's figures, not into the home folder.
  TRELVANI_ERSATZ_ORDNER="$ordner" LOCALAPPDATA="$ziel/boden" "$last" boden --raten="$raten" --sekunden="$sekunden" --aus="$ziel" >"$ziel/floors.txt"
  rm -rf "$ordner"
  ordner=""
done

python3 "$(dirname "$0")/loadreport.py" "$aus" "$raten" "$arten" "bench/loadhost.sh $*" | tee "$aus/report.txt"

# The plot: Debian's matplotlib (python3-matplotlib), installed when missing;
# the python3 first in PATH may be another interpreter without it.
plotter=""
finde_plotter() {
  for py in python3 /usr/bin/python3; do
    if command -v "$py" >/dev/null && "$py" -c 'import matplotlib' 2>/dev/null; then plotter="$py"; return; fi
  done
}
finde_plotter
if [[ -z "$plotter" ]] && command -v apt-get >/dev/null && [[ "$(id -u)" == 0 ]]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3-matplotlib >/dev/null 2>&1 || true
  finde_plotter
fi
if [[ -n "$plotter" ]]; then
  "$plotter" "$(dirname "$0")/loadreport.py" --plot "$aus" "$raten" && echo "plot: $aus/latency.png"
else
  echo "plot skipped: python3-matplotlib is not installed and could not be installed" >&2
fi
echo "report: $aus/report.txt"
