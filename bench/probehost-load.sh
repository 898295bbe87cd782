#!/usr/bin/env bash
# Load run of the host simulator against the client on loopback: pairs once,
# then holds one connection with focus switches and reports the input events
# per second the simulator sent and the UDP echo round-trip percentiles.
#
#   bench/probehost-load.sh [build-folder] [seconds] [switches]
#
# Only loopback addresses are used; the run ends by itself.
set -euo pipefail

build="${1:-build}"
sekunden="${2:-20}"
wechsel="${3:-20}"
client="$build/apps/trelvani-windows/trelvani-windows"
probe="$build/apps/trelvani-probehost/trelvani-probehost"
[[ -x "$client" && -x "$probe" ]] || { echo "build first: $client, $probe" >&2; exit 2; }

ordner="$(mktemp -d)"
client_pid=""
aufraeumen() {
  [[ -n "$client_pid" ]] && kill "$client_pid" 2>/dev/null && wait "$client_pid" 2>/dev/null
  rm -rf "$ordner"
}
trap aufraeumen EXIT

# shellcheck source=../scripts/freie-ports.sh
. "$(dirname "$0")/../scripts/freie-ports.sh"
pick_free_ports
tcp=$tcp_port udp=$udp_port
ports=(--tcp-port="$tcp" --udp-port="$udp")

env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal" TRELVANI_ERSATZ_ORDNER="$ordner/maschine" \
  "$client" --spiegeln --name=pc-last --datenordner="$ordner/client" --befehle="$ordner/befehle.txt" --koppeln \
  "${ports[@]}" 2>"$ordner/client.err" >/dev/null &
client_pid=$!
for _ in $(seq 100); do grep -q "^listen.up " "$ordner/client.err" 2>/dev/null && break; sleep 0.1; done

probehost() {
  env -u TRELVANI_TESTHOST LOCALAPPDATA="$ordner/lokal-probe" "$probe" --ziel=127.0.0.1 --ziel-name=pc-last \
    --name=mac-last --daten="$ordner/probe" --spiegeln "${ports[@]}" "$@"
}

probehost --koppeln 2>"$ordner/pair.err" >/dev/null &
pair_pid=$!
for _ in $(seq 100); do grep -q "^pair.prompt.shown " "$ordner/client.err" 2>/dev/null && break; sleep 0.1; done
echo ja >>"$ordner/befehle.txt"
wait "$pair_pid" || { echo "pairing failed" >&2; tail -5 "$ordner/pair.err" >&2; exit 1; }

set +e
probehost --lauf="$sekunden" --wechsel="$wechsel" --danach-alle=0.5 2>"$ordner/lauf.err" >/dev/null
code=$?
set -e

zeile="$(grep '^probe.summary ' "$ordner/lauf.err" | tail -1)"
feld() { sed -E "s/.* $1=([^ ]*).*/\1/" <<<" $zeile"; }
moves="$(feld moves)"
eingaben="$(feld tcpInputs)"
up="$(feld upS)"
[[ "$up" =~ ^[0-9]+$ && "$up" -gt 0 ]] || up="$sekunden"
echo "result:            $(feld result) (exit $code)"
echo "focus switches:    ok $(feld switchOk), failed '$(feld switchFail)'"
echo "input events:      $((moves + eingaben)) in ${up} s ($moves pointer moves over UDP, $eingaben over TLS)"
echo "input events/s:    $(( (moves + eingaben) / up ))"
echo "echo answered:     $(feld echoRx) of $(feld echoTx)"
echo "echo rtt p50 (us): $(feld rttUsMedian)"
echo "echo rtt p99 (us): $(feld rttUsP99)"
