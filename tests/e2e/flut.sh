#!/usr/bin/env bash
# The paired host logs in while connections flood the client: idle ones
# (connect, send nothing), then half-open ones (all of the longest TLS
# record but its last byte, then nothing), then stalled handshakes (a whole ClientHello, then nothing), each
# from the loopback sources 127.0.0.2-254; then stalled handshakes again
# twice with a restarted client: restarted while the flood runs
# ("neustart-in"), and restarted before a flood that begins while it runs
# ("neustart-vor"), the paired host logging in only after the restart.
# Reports per flood the logins that passed, their time, the client's peak
# threads, descriptors and resident memory against its idle figures, and the
# CPU time of its waiting-room thread. With check 1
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

# starte_client <run> [switch]: the client on the same data folder and
# ports each time, with its own command file and log (client-<run>.err).
laeufe=0
starte_client() {
  laeufe=$((laeufe + 1))
  befehle="$ordner/befehle-$1.txt"
  client_log="$ordner/client-$1.err"
  : >"$befehle"
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal" TRELVANI_ERSATZ_ORDNER="$ordner/maschine" \
    "$client" --spiegeln --name=pc-flut --datenordner="$ordner/client" --befehle="$befehle" "${@:2}" \
    "${ports[@]}" 2>"$client_log" >/dev/null &
  client_pid=$!
  pids+=("$client_pid")
  for _ in $(seq 200); do grep -q "^listen.up " "$client_log" 2>/dev/null && return 0; sleep 0.1; done
  echo "flut: the client (run $1) did not listen" >&2
  tail -5 "$client_log" >&2
  exit 1
}
# Ends the client by its command file (the process is killed after 10 s).
stoppe_client() {
  echo "ende" >>"$befehle"
  for _ in $(seq 100); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
}
starte_client 1 --koppeln

probehost() {
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal-probe" "$probe" --ziel=127.0.0.1 --ziel-name=pc-flut \
    --name=mac-flut --daten="$ordner/probe" --spiegeln "${ports[@]}" "$@"
}
probehost --koppeln 2>"$ordner/pair.err" >/dev/null &
pair_pid=$!
for _ in $(seq 100); do grep -q "^pair.prompt.shown " "$client_log" 2>/dev/null && break; sleep 0.1; done
echo ja >>"$befehle"
wait "$pair_pid" || { echo "flut: pairing failed" >&2; tail -5 "$ordner/pair.err" >&2; exit 1; }

# CPU time (ms) the client's waiting-room thread has used so far.
raum_cpu() {
  local t
  for t in /proc/"$client_pid"/task/*; do
    if [[ "$(cat "$t/comm" 2>/dev/null)" == trelvani.vorrau* ]]; then
      awk -v hz="$(getconf CLK_TCK)" '{sub(/^.*\) /, ""); print int(($12 + $13) * 1000 / hz)}' "$t/stat"
      return
    fi
  done
  echo 0
}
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
for lauf in leer halb hallo neustart-in neustart-vor; do
  art="${lauf%%-*}"
  [[ "$art" == neustart ]] && art=hallo
  if [[ "$lauf" == neustart-vor ]]; then
    stoppe_client
    starte_client "$lauf"
  fi
  flut_pids=()
  bereich=$(( 253 / flooders ))
  for ((i = 0; i < flooders; i++)); do
    von=$(( 2 + i * bereich ))
    bis=$(( i == flooders - 1 ? 254 : von + bereich - 1 ))
    "$flut" --port="$tcp" --art="$art" --quellen="$von-$bis" --dauer=120 >"$ordner/flut-$lauf-$i.out" 2>&1 &
    flut_pids+=("$!")
    pids+=("$!")
  done
  sleep 1  # the flood is on before the first login
  if [[ "$lauf" == neustart-in ]]; then
    (( sekunden > 0 )) && sleep 2  # the long run restarts 3 s into the flood
    stoppe_client
    starte_client "$lauf"
    sleep 1  # the flood fills the restarted client's slots before the host comes
  fi
  flut_beginn=$SECONDS
  raum_vorher="$(raum_cpu)"
  spitze_threads=0 spitze_fds=0 spitze_rss=0
  probehost --anmelden="$logins" 2>"$ordner/login-$lauf.err" >/dev/null &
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
  raum_ms=$(( $(raum_cpu) - raum_vorher ))
  for p in "${flut_pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done
  for p in "${flut_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  kill -0 "$client_pid" 2>/dev/null || { echo "flut: the client ended during the $lauf flood" >&2; exit 1; }

  ok="$(grep -c '^probe.login .*result=ok' "$ordner/login-$lauf.err" || true)"
  zeiten="$(sed -nE 's/^probe.login .*ms=([0-9]+).*/\1/p' "$ordner/login-$lauf.err" | sort -n | tr '\n' ' ')"
  langsamste="$(tr ' ' '\n' <<<"$zeiten" | grep . | tail -1 || true)"
  verbindungen="$(cat "$ordner"/flut-"$lauf"-*.out | sed -nE 's/.* connected=([0-9]+).*/\1/p' | awk '{s += $1} END {print s + 0}')"
  echo "flood $lauf: ${verbindungen:-0} connections from $flooders processes in $(( SECONDS - flut_beginn + 1 )) s;" \
       "logins ok $ok of $logins, times ms: ${zeiten:-none};" \
       "client peak threads $spitze_threads, descriptors $spitze_fds, resident $spitze_rss KiB;" \
       "waiting-room thread CPU $raum_ms ms"
  if (( ok != logins )) || [[ -z "$langsamste" ]] || (( langsamste > 5000 )); then
    echo "flut: $lauf flood: logins failed or slow" >&2
    grep -E '^(probe.login|probe.summary|conn.fail)' "$ordner/login-$lauf.err" | tail -5 >&2
    echo "flut: the client on the host's address (127.0.0.1) in this flood:" >&2
    grep -E '127\.0\.0\.1([]:]|$| )' "$client_log" | grep -vE '^(probe|conn\.ok|session\.)' | tail -8 >&2 || true
    fehlschlag=1
  fi
  if [[ "$pruefen" == 1 ]] && (( spitze_rss > 2 * ruhe_rss )); then echo "flut: $lauf flood: resident memory above twice idle" >&2; fehlschlag=1; fi
  # The client's peak thread count against its idle figure, which already
  # holds the fixed service threads (main, accept, waiting room, UDP
  # receive, ...). What a flood may add is bounded by design:
  #  - a connection waiting for its first whole TLS record has no thread,
  #    so the "leer" and "halb" floods add none;
  #  - a stalled handshake holds one TLS thread while it holds a handshake
  #    slot: at most the 64 common and the 8 kept slots (Handschlagregel);
  #  - a thread whose handshake ran out of time gives its slot back before
  #    its last steps (its end report, the TLS library's clean-up), and the
  #    next stalled handshake may take the slot at once; that one holds it
  #    for the 3 s handshake deadline, so each slot has at most one such
  #    thread still ending (unless one stays off the CPU that long);
  #  - the paired host's logins, one after another: the TLS threads of the
  #    login in progress and of the one before still ending, with room to
  #    spare on a busy machine.
  handschlagplaetze=$(( 64 + 8 ))
  auslaufend=$handschlagplaetze
  anmeldungen=8
  zuwachs=$anmeldungen
  [[ "$art" == hallo ]] && zuwachs=$(( handschlagplaetze + auslaufend + anmeldungen ))
  if (( spitze_threads > ruhe_threads + zuwachs )); then echo "flut: $lauf flood: threads grew with the flood" >&2; fehlschlag=1; fi
done
stoppe_client
if [[ "$pruefen" != 0 ]]; then exit "$fehlschlag"; fi
exit 0
