#!/usr/bin/env bash
# The paired host logs in while connections flood the client: idle ones
# (connect, send nothing), then half-open ones (half a TLS record, then
# nothing), then stalled handshakes (a whole ClientHello, then nothing), each
# from the loopback sources 127.0.0.2-254. Reports per flood
# the logins that passed, their time, and the client's peak threads,
# descriptors and resident memory against its idle figures. With check 1
# it exits 1 unless every login passed within 5 s, resident memory stayed
# within twice the idle figure and the threads did not grow with the flood;
# check 2 leaves out the memory bound (a sanitizer keeps freed memory).
#
#   tests/e2e/flut.sh <client> <probehost> <flooder> [logins=10] [flooders=4] [check=1] [seconds=0]
#
# With seconds, each flood lasts at least that long (the logins run at its
# start, the figures cover all of it).
#
# Loopback and free ports only; every process it starts ends with it.
set -euo pipefail

client="$1"
probe="$2"
flut="$3"
logins="${4:-10}"
flooders="${5:-4}"
pruefen="${6:-1}"
sekunden="${7:-0}"
for p in "$client" "$probe" "$flut"; do [[ -x "$p" ]] || { echo "flut: missing $p" >&2; exit 2; }; done

ordner="$(mktemp -d)"
pids=()
aufraeumen() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$ordner"
}
trap aufraeumen EXIT

frei() { python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET6, int(sys.argv[1])); s.bind(("::",0)); print(s.getsockname()[1])' "$1"; }
tcp="$(frei 1)"
udp="$(frei 2)"
ports=(--tcp-port="$tcp" --udp-port="$udp")

env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal" TRELVANI_ERSATZ_ORDNER="$ordner/maschine" \
  "$client" --spiegeln --name=pc-flut --datenordner="$ordner/client" --befehle="$ordner/befehle.txt" --koppeln \
  "${ports[@]}" 2>"$ordner/client.err" >/dev/null &
client_pid=$!
pids+=("$client_pid")
for _ in $(seq 100); do grep -q "^listen.up " "$ordner/client.err" 2>/dev/null && break; sleep 0.1; done

probehost() {
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal-probe" "$probe" --ziel=127.0.0.1 --ziel-name=pc-flut \
    --name=mac-flut --daten="$ordner/probe" --spiegeln "${ports[@]}" "$@"
}
probehost --koppeln 2>"$ordner/pair.err" >/dev/null &
pair_pid=$!
for _ in $(seq 100); do grep -q "^pair.prompt.shown " "$ordner/client.err" 2>/dev/null && break; sleep 0.1; done
echo ja >>"$ordner/befehle.txt"
wait "$pair_pid" || { echo "flut: pairing failed" >&2; tail -5 "$ordner/pair.err" >&2; exit 1; }

# Threads, descriptors and resident KiB of the client now.
messe() {
  local threads rss fds
  threads="$(awk '/^Threads:/ {print $2}' "/proc/$client_pid/status")"
  rss="$(awk '/^VmRSS:/ {print $2}' "/proc/$client_pid/status")"
  fds="$(ls "/proc/$client_pid/fd" | wc -l)"
  echo "$threads $fds $rss"
}
sleep 0.5
read -r ruhe_threads ruhe_fds ruhe_rss < <(messe)
echo "idle client: threads $ruhe_threads, descriptors $ruhe_fds, resident $ruhe_rss KiB"

fehlschlag=0
for art in leer halb hallo; do
  flut_pids=()
  bereich=$(( 253 / flooders ))
  for ((i = 0; i < flooders; i++)); do
    von=$(( 2 + i * bereich ))
    bis=$(( i == flooders - 1 ? 254 : von + bereich - 1 ))
    "$flut" --port="$tcp" --art="$art" --quellen="$von-$bis" --dauer=120 >"$ordner/flut-$art-$i.out" 2>&1 &
    flut_pids+=("$!")
    pids+=("$!")
  done
  sleep 1  # the flood is on before the first login
  flut_beginn=$SECONDS
  spitze_threads=0 spitze_fds=0 spitze_rss=0
  probehost --anmelden="$logins" 2>"$ordner/login-$art.err" >/dev/null &
  login_pid=$!
  pids+=("$login_pid")
  while kill -0 "$login_pid" 2>/dev/null || (( SECONDS - flut_beginn < sekunden )); do
    read -r t f r < <(messe)
    (( t > spitze_threads )) && spitze_threads=$t
    (( f > spitze_fds )) && spitze_fds=$f
    (( r > spitze_rss )) && spitze_rss=$r
    sleep 0.1
  done
  wait "$login_pid" || true
  for p in "${flut_pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done
  for p in "${flut_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  kill -0 "$client_pid" 2>/dev/null || { echo "flut: the client ended during the $art flood" >&2; exit 1; }

  ok="$(grep -c '^probe.login .*result=ok' "$ordner/login-$art.err" || true)"
  zeiten="$(sed -nE 's/^probe.login .*ms=([0-9]+).*/\1/p' "$ordner/login-$art.err" | sort -n | tr '\n' ' ')"
  langsamste="$(tr ' ' '\n' <<<"$zeiten" | grep . | tail -1 || true)"
  verbindungen="$(cat "$ordner"/flut-"$art"-*.out | sed -nE 's/.* connected=([0-9]+).*/\1/p' | awk '{s += $1} END {print s + 0}')"
  echo "flood $art: ${verbindungen:-0} connections from $flooders processes in $(( SECONDS - flut_beginn + 1 )) s;" \
       "logins ok $ok of $logins, times ms: ${zeiten:-none};" \
       "client peak threads $spitze_threads, descriptors $spitze_fds, resident $spitze_rss KiB"
  if (( ok != logins )) || [[ -z "$langsamste" ]] || (( langsamste > 5000 )); then
    echo "flut: $art flood: logins failed or slow" >&2
    grep -E '^(probe.login|probe.summary|conn.fail)' "$ordner/login-$art.err" | tail -5 >&2
    fehlschlag=1
  fi
  if [[ "$pruefen" == 1 ]] && (( spitze_rss > 2 * ruhe_rss )); then echo "flut: $art flood: resident memory above twice idle" >&2; fehlschlag=1; fi
  # A waiting connection has no thread; a stalled handshake holds its TLS
  # thread: at most the 64 common and the 8 kept handshake slots, and a few
  # threads of released slots still winding down.
  zuwachs=8
  [[ "$art" == hallo ]] && zuwachs=96
  if (( spitze_threads > ruhe_threads + zuwachs )); then echo "flut: $art flood: threads grew with the flood" >&2; fehlschlag=1; fi
done
echo "ende" >>"$ordner/befehle.txt"
if [[ "$pruefen" != 0 ]]; then exit "$fehlschlag"; fi
exit 0
