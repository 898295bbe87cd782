#!/usr/bin/env bash
# Streaming load run against the client on loopback, with the floors measured
# in the same run, a text report and a latency plot.
#
#   bench/loadhost.sh [build-folder] [seconds-per-rate] [rates] [out-folder]
#
#   build-folder  a build with TRELVANI_BENCH=ON (default: build)
#   rates         comma list, 0 = as fast as one sending thread can
#                 (default: 125,1000,4000,8000,0)
#   out-folder    default: bench-results/<UTC time>
#
# Pairs the host simulator with a fresh client (logging mode), then
# trelvani-loadhost logs in, takes the focus and streams sealed pointer moves
# at each rate with an echo every 100 ms, reading the client's CPU and memory
# from /proc and the moves its sink counted from its log. Then the floors: a
# plain UDP echo, the raw AEAD open, a minimal receiver, and the client's
# receive pipeline in process with the latency from send to sink.
# Only loopback addresses are used; the run ends by itself.
set -euo pipefail

build="${1:-build}"
sekunden="${2:-10}"
raten="${3:-125,1000,4000,8000,0}"
aus="${4:-bench-results/$(date -u +%Y%m%dT%H%M%SZ)}"
client="$build/apps/trelvani-windows/trelvani-windows"
probe="$build/apps/trelvani-probehost/trelvani-probehost"
last="$build/bench/trelvani-loadhost"
[[ -x "$client" && -x "$probe" && -x "$last" ]] || { echo "build first (TRELVANI_BENCH=ON): $client, $probe, $last" >&2; exit 2; }
mkdir -p "$aus"
aus="$(cd "$aus" && pwd)"

ordner="$(mktemp -d)"
client_pid=""
aufraeumen() {
  [[ -n "$client_pid" ]] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null
  rm -rf "$ordner"
}
trap aufraeumen EXIT

frei() { python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET6, int(sys.argv[1])); s.bind(("::",0)); print(s.getsockname()[1])' "$1"; }
tcp="$(frei 1)"
udp="$(frei 2)"
ports=(--tcp-port="$tcp" --udp-port="$udp")

env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal" TRELVANI_ERSATZ_ORDNER="$ordner/maschine" \
  "$client" --spiegeln --name=pc-last --datenordner="$ordner/client" --befehle="$ordner/befehle.txt" --koppeln \
  "${ports[@]}" 2>"$ordner/client.err" >/dev/null &
client_pid=$!
for _ in $(seq 100); do grep -q "^listen.up " "$ordner/client.err" 2>/dev/null && break; sleep 0.1; done

gemeinsam=(--ziel=127.0.0.1 --ziel-name=pc-last --name=mac-last --daten="$ordner/probe" --spiegeln "${ports[@]}")
env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal-probe" "$probe" "${gemeinsam[@]}" --koppeln \
  2>"$ordner/pair.err" >/dev/null &
pair_pid=$!
for _ in $(seq 100); do grep -q "^pair.prompt.shown " "$ordner/client.err" 2>/dev/null && break; sleep 0.1; done
echo ja >>"$ordner/befehle.txt"
wait "$pair_pid" || { echo "pairing failed" >&2; tail -5 "$ordner/pair.err" >&2; exit 1; }

echo "client load run: rates $raten, $sekunden s each" >&2
# TRELVANI_LAST_PERF=1: a cpu-clock profile of the client during the load run
# (perf from linux-perf), written as $aus/client.perf.txt; =dwarf unwinds the
# stacks from debug information, which also shows the callers inside libc
# (malloc, free) in a build without frame pointers.
perf_pid=""
if [[ "${TRELVANI_LAST_PERF:-0}" != 0 ]] && command -v perf >/dev/null; then
  stapel=(-g)
  [[ "${TRELVANI_LAST_PERF}" == dwarf ]] && stapel=(--call-graph dwarf,16384)
  perf record -q -e cpu-clock "${stapel[@]}" -o "$aus/client.perf.data" -p "$client_pid" 2>/dev/null &
  perf_pid=$!
fi
env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal-probe" "$last" client --pid="$client_pid" \
  --log="$ordner/client.err" --raten="$raten" --sekunden="$sekunden" --aus="$aus" "${gemeinsam[@]}" \
  2>"$ordner/last.err" >"$aus/client.txt" || { echo "load run failed" >&2; tail -5 "$ordner/last.err" >&2; exit 1; }
if [[ -n "$perf_pid" ]]; then
  kill -INT "$perf_pid" 2>/dev/null; wait "$perf_pid" 2>/dev/null || true
  perf report -q -i "$aus/client.perf.data" --no-children --sort sym 2>/dev/null | head -60 >"$aus/client.perf.txt" || true
fi
kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null || true
client_pid=""
cp "$ordner/client.err" "$aus/client.log"
grep -E "^(udp\.drop|client\.health|udp\.rx\.error)" "$ordner/client.err" | tail -20 >"$aus/client-log-tail.txt" || true

echo "floors" >&2
"$last" boden --raten="$raten" --sekunden="$sekunden" --aus="$aus" >"$aus/floors.txt"

python3 "$(dirname "$0")/loadreport.py" "$aus" "$raten" "bench/loadhost.sh $*" | tee "$aus/report.txt"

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
