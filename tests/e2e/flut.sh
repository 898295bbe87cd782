#!/usr/bin/env bash
# The paired host logs in while connections flood the client: idle ones
# (connect, send nothing), then half-open ones (all of the longest TLS
# record but its last byte, then nothing), then stalled handshakes (a whole ClientHello, then nothing), each
# from the loopback sources 127.0.0.2-254; then stalled handshakes again
# twice with a restarted client: restarted while the flood runs
# ("neustart-in"), and restarted before a flood that begins while it runs
# ("neustart-vor"), the paired host logging in only after the restart; then
# stalled handshakes from one source: one address that keeps nine open and
# opens the next when the client closes one ("eine"), the same address with
# no cap on its open connections ("eine-frei"), and new addresses of one
# IPv6 /64 as fast as the client takes them ("netz64"), while the host logs
# in from an address of that /64 that it came from before.
# Reports per flood the logins that passed, their time, the client's CPU
# (in cores over the flood), its peak threads, descriptors and resident
# memory against its idle figures, and the CPU time of its waiting-room
# thread. With check 1
# it exits 1 unless every login passed within 5 s, resident memory stayed
# within twice the idle figure, the threads did not grow with the flood and
# a flood from one source kept the client's CPU within 4 cores; check 2
# leaves out the memory and CPU bounds (a sanitizer keeps freed memory, and
# its checks cost CPU).
#
#   tests/e2e/flut.sh <client> <probehost> <flooder> [logins=10] [flooders=4] [check=1] [seconds=0]
#
# With seconds, each flood lasts at least that long (the logins run at its
# start, the figures cover all of it). With FLUT_NEULING=1, the "netz64"
# flood and one of a neighbour that merely holds its share of that /64
# (eight stalled handshakes, each reopened when the client closes it) are
# also run with a newcomer: a host that logs in from an address of the /64
# it never came from, once as the simulator is and once needing
# FLUT_VERZUG_MS (20) more to finish its handshake; its logins are only
# reported (a newcomer shares its /64's share with the flood).
#
# The /64 is routed to the loopback interface as local in a network
# namespace of the script's own (as root, with unshare and ip); where that
# cannot be made, the /64 cases are skipped with a message. Loopback (and
# that namespace's /64) and free ports only; every process it starts ends with it.
set -euo pipefail

client="$1"
probe="$2"
flut="$3"
logins="${4:-10}"
flooders="${5:-4}"
pruefen="${6:-1}"
sekunden="${7:-0}"
for p in "$client" "$probe" "$flut"; do [[ -x "$p" ]] || { echo "flut: missing $p" >&2; exit 2; }; done

netz64=2001:db8:5
if [[ -z "${FLUT_NETZ:-}" ]]; then
  if [[ $EUID -eq 0 ]] && command -v unshare >/dev/null && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
    FLUT_NETZ=1 exec unshare -n "$BASH" "$0" "$@"
  fi
  FLUT_NETZ=0
fi
if [[ "$FLUT_NETZ" == 1 ]]; then
  ip link set lo up
  ip -6 route add local "$netz64::/64" dev lo
  ip -6 addr add "$netz64::10/128" dev lo nodad  # the host that has come from the /64 before
  ip -6 addr add "$netz64::11/128" dev lo nodad  # a newcomer of the /64
else
  echo "flut: the one-/64 cases are skipped: no network namespace of our own (needs root, unshare and ip)"
fi

ordner="$(mktemp -d)"
pids=()
aufraeumen() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$ordner"
}
trap aufraeumen EXIT

# shellcheck source=../../scripts/freie-ports.sh
. "$(dirname "$0")/../../scripts/freie-ports.sh"
pick_free_ports
tcp=$tcp_port udp=$udp_port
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

# probehost [--ziel=<address>] <switches>: the paired host, from 127.0.0.1
# unless another address is its target (the client's address is then the
# host's too, on the loopback interface).
probehost() {
  local ziel=127.0.0.1
  if [[ "${1:-}" == --ziel=* ]]; then ziel="${1#--ziel=}"; shift; fi
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal-probe" "$probe" --ziel="$ziel" --ziel-name=pc-flut \
    --name=mac-flut --daten="$ordner/probe" --spiegeln "${ports[@]}" "$@"
}
probehost --koppeln 2>"$ordner/pair.err" >/dev/null &
pair_pid=$!
for _ in $(seq 100); do grep -q "^pair.prompt.shown " "$client_log" 2>/dev/null && break; sleep 0.1; done
echo ja >>"$befehle"
wait "$pair_pid" || { echo "flut: pairing failed" >&2; tail -5 "$ordner/pair.err" >&2; exit 1; }
if [[ "$FLUT_NETZ" == 1 ]]; then
  # The host comes from an address of the /64 once, which the client keeps.
  probehost --ziel="$netz64::10" --anmelden=1 2>"$ordner/netz64-vorher.err" >/dev/null ||
    { echo "flut: the login from $netz64::10 failed" >&2; tail -5 "$ordner/netz64-vorher.err" >&2; exit 1; }
fi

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
# CPU time (ms) the client has used so far, all its threads.
client_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{sub(/^.*\) /, ""); print int(($12 + $13) * 1000 / hz)}' "/proc/$client_pid/stat"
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

# The flood of one run, its processes' ids in flut_pids.
starte_flut() {
  local lauf="$1" i von bis bereich
  flut_pids=()
  local -a einzeln=()
  case "$lauf" in
    eine) einzeln=(--art=hallo --quellen=2-2 --halten=9 --nachlegen --im-flug=1) ;;
    eine-frei) einzeln=(--art=hallo --quellen=2-2) ;;
    netz64 | netz64-neu*) einzeln=(--art=hallo --netz64="$netz64::") ;;
    netz64-haelt*) einzeln=(--art=hallo --netz64="$netz64::" --halten=8 --nachlegen --im-flug=1) ;;
  esac
  if (( ${#einzeln[@]} > 0 )); then
    "$flut" --port="$tcp" "${einzeln[@]}" --dauer=120 >"$ordner/flut-$lauf-0.out" 2>&1 &
    flut_pids+=("$!")
    pids+=("$!")
    return
  fi
  local art="${lauf%%-*}"
  [[ "$art" == neustart ]] && art=hallo
  bereich=$(( 253 / flooders ))
  for ((i = 0; i < flooders; i++)); do
    von=$(( 2 + i * bereich ))
    bis=$(( i == flooders - 1 ? 254 : von + bereich - 1 ))
    "$flut" --port="$tcp" --art="$art" --quellen="$von-$bis" --dauer=120 >"$ordner/flut-$lauf-$i.out" 2>&1 &
    flut_pids+=("$!")
    pids+=("$!")
  done
}
# The logins of one run, in the background (login_pid): the paired host
# from 127.0.0.1, in the /64 floods from the /64's address it came from
# before; a newcomer logs in from a new address of the /64 each time.
neulinge=0
starte_anmeldungen() {
  local lauf="$1" log="$ordner/login-$1.err"
  : >"$log"
  local -a verzug=()
  [[ "$lauf" == *-verzug ]] && verzug=(--handschlag-verzug="${FLUT_VERZUG_MS:-20}")
  case "$lauf" in
    *-neu*)
      local erste=$(( neulinge + 1 ))
      neulinge=$(( neulinge + logins ))
      (
        for ((k = erste; k <= neulinge; k++)); do
          probehost --ziel="$netz64::a:$k" --anmelden=1 "${verzug[@]}" 2>>"$log" >/dev/null || true
        done
      ) &
      ;;
    netz64) probehost --ziel="$netz64::10" --anmelden="$logins" 2>"$log" >/dev/null & ;;
    *) probehost --anmelden="$logins" 2>"$log" >/dev/null & ;;
  esac
  login_pid=$!
  pids+=("$login_pid")
}

laeufe_liste=(leer halb hallo neustart-in neustart-vor eine eine-frei)
if [[ "$FLUT_NETZ" == 1 ]]; then
  laeufe_liste+=(netz64)
  if [[ "${FLUT_NEULING:-0}" == 1 ]]; then
    laeufe_liste+=(netz64-neu netz64-neu-verzug netz64-haelt-neu netz64-haelt-neu-verzug)
    for ((k = 1; k <= 4 * logins; k++)); do ip -6 addr add "$netz64::a:$k/128" dev lo nodad; done
  fi
fi

fehlschlag=0
for lauf in "${laeufe_liste[@]}"; do
  if [[ "$lauf" == neustart-vor ]]; then
    stoppe_client
    starte_client "$lauf"
  fi
  starte_flut "$lauf"
  sleep 1  # the flood is on before the first login
  if [[ "$lauf" == neustart-in ]]; then
    (( sekunden > 0 )) && sleep 2  # the long run restarts 3 s into the flood
    stoppe_client
    starte_client "$lauf"
    sleep 1  # the flood fills the restarted client's slots before the host comes
  fi
  flut_beginn=$SECONDS
  beginn_ms=$(date +%s%3N)
  raum_vorher="$(raum_cpu)"
  cpu_vorher="$(client_cpu)"
  spitze_threads=0 spitze_fds=0 spitze_rss=0
  starte_anmeldungen "$lauf"
  while kill -0 "$login_pid" 2>/dev/null || (( SECONDS - flut_beginn < sekunden )); do
    read -r t f r < <(messe)
    (( t > spitze_threads )) && spitze_threads=$t
    (( f > spitze_fds )) && spitze_fds=$f
    (( r > spitze_rss )) && spitze_rss=$r
    sleep 0.1
  done
  wait "$login_pid" || true
  raum_ms=$(( $(raum_cpu) - raum_vorher ))
  cpu_ms=$(( $(client_cpu) - cpu_vorher ))
  dauer_ms=$(( $(date +%s%3N) - beginn_ms ))
  kerne="$(awk -v c="$cpu_ms" -v d="$dauer_ms" 'BEGIN {printf "%.2f", c / (d > 0 ? d : 1)}')"
  for p in "${flut_pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done
  for p in "${flut_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  kill -0 "$client_pid" 2>/dev/null || { echo "flut: the client ended during the $lauf flood" >&2; exit 1; }

  ok="$(grep -c '^probe.login .*result=ok' "$ordner/login-$lauf.err" || true)"
  zeiten="$(sed -nE 's/^probe.login .*ms=([0-9]+).*/\1/p' "$ordner/login-$lauf.err" | sort -n | tr '\n' ' ')"
  langsamste="$(tr ' ' '\n' <<<"$zeiten" | grep . | tail -1 || true)"
  verbindungen="$(cat "$ordner"/flut-"$lauf"-*.out | sed -nE 's/.* connected=([0-9]+).*/\1/p' | awk '{s += $1} END {print s + 0}')"
  prozesse="$(ls "$ordner"/flut-"$lauf"-*.out | wc -l)"
  wer="logins"
  [[ "$lauf" == *-neu* ]] && wer="newcomer logins"
  echo "flood $lauf: ${verbindungen:-0} connections from $prozesse processes in $(( SECONDS - flut_beginn + 1 )) s;" \
       "$wer ok $ok of $logins, times ms: ${zeiten:-none};" \
       "client CPU $kerne cores, peak threads $spitze_threads, descriptors $spitze_fds, resident $spitze_rss KiB;" \
       "waiting-room thread CPU $raum_ms ms"
  if [[ "$lauf" == *-neu* ]]; then
    # Only reported: within its /64's share a newcomer has no promise.
    grep -hoE 'why=handshakes-busy[a-z-]*' "$ordner/client-"*.err 2>/dev/null | sort | uniq -c | tr '\n' ' ' || true
    echo
  elif (( ok != logins )) || [[ -z "$langsamste" ]] || (( langsamste > 5000 )); then
    echo "flut: $lauf flood: logins failed or slow" >&2
    grep -E '^(probe.login|probe.summary|conn.fail)' "$ordner/login-$lauf.err" | tail -5 >&2
    echo "flut: the client on the host's address in this flood:" >&2
    grep -E '(127\.0\.0\.1|2001:db8:5::10)([]:]|$| )' "$client_log" | grep -vE '^(probe|conn\.ok|session\.)' | tail -8 >&2 || true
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
  #    a handshake that failed or ran out of time keeps its slot until its
  #    thread has ended;
  #  - a handshake cut short for a newer one of its source counts until its
  #    thread has ended too: at most 8 of a source and 64 in all;
  #  - so one source (an address, a /64) holds at most its 8 slots and 8
  #    threads still ending, however it floods;
  #  - the paired host's logins, one after another: the TLS threads of the
  #    login in progress and of the one before still ending, with room to
  #    spare on a busy machine.
  jeQuelle=8
  anmeldungen=8
  zuwachs=$anmeldungen
  case "$lauf" in
    eine* | netz64*) zuwachs=$(( 2 * jeQuelle + anmeldungen )) ;;
    hallo | neustart-*) zuwachs=$(( 64 + 8 + 64 + anmeldungen )) ;;
  esac
  if (( spitze_threads > ruhe_threads + zuwachs )); then echo "flut: $lauf flood: threads grew with the flood" >&2; fehlschlag=1; fi
  # One source makes the client start at most its share's handshakes and a
  # few a second more (Handschlagregel): what it costs is accepting and
  # refusing its connections, a few of the client's threads, never every
  # core. A wide margin, for a busy machine.
  case "$pruefen:$lauf" in
    1:eine* | 1:netz64*)
      if awk -v k="$kerne" 'BEGIN {exit !(k > 4)}'; then echo "flut: $lauf flood: the client used $kerne cores" >&2; fehlschlag=1; fi ;;
  esac
done
stoppe_client
if [[ "$pruefen" != 0 ]]; then exit "$fehlschlag"; fi
exit 0
