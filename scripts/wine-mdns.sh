#!/usr/bin/env bash
# The client's mDNS responder under Wine against independent mDNS software
# (Debian's python3-zeroconf), as tests/interop/mdns-interop.sh does for the
# Linux build, in this network namespace on its first IPv4 address besides
# loopback (Wine's sockets are made by its wineserver, which runs here):
#  1. a peer publishes the instance name first: the client renames itself to
#     "<name> (2)" and logs it;
#  2. a browser finds "<name> (2)" and resolves it to the client's TCP port
#     with the TXT entries role=client and platform=windows;
#  3. the client is ended through its command file; its goodbye removes it
#     from the browser.
# The client's status line must show datagrams read and none failed to send.
# Every step that does not happen fails the run (exit 1); so does a missing
# package or address. Bounded to 2 minutes.
#
# Runs inside the Wine environment that scripts/windows-stage.sh prepares
# (WINEPREFIX with a running wineserver):
#
#   scripts/wine-mdns.sh <Windows build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
winbuild=$(realpath "$1")
: "${WINEPREFIX:?scripts/wine-mdns.sh runs inside the Windows stage (WINEPREFIX unset)}"
started=$(date +%s)
# shellcheck source=wine-common.sh
. "$root/scripts/wine-common.sh"

fail_early() { echo "wine-mdns FAILED: $*" >&2; exit 1; }
if ! dpkg-query -W -f='${Status}' python3-zeroconf 2>/dev/null | grep -q 'install ok installed'; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: python3-zeroconf"
  { $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3-zeroconf; } \
    >/dev/null 2>&1 || fail_early "cannot install python3-zeroconf"
fi
py=/usr/bin/python3
$py -c 'import zeroconf' 2>/dev/null || fail_early "python3-zeroconf is not importable"
peer=$(ip -4 -o addr show scope global 2>/dev/null | awk '{sub(/\/.*/, "", $4); print $4; exit}' || true)
[ -n "$peer" ] || fail_early "no IPv4 address besides loopback: Wine's adapters would offer none to join the group on"

client_exe="$winbuild/apps/trelvani-windows/trelvani-windows.exe"
helper="$root/tests/interop/mdns_peer.py"
pick_free_ports
typ=_trelvani-mess._tcp
name="Werkbank-wine-$$"

work=$(mktemp -d)
work_win=$(winepath -w "$work" 2>/dev/null)
befehle="$work/befehle.txt"
client_pid=""
pids=()
cleanup() {
  stop_client
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "wine-mdns FAILED: $*" >&2
  for f in client.err hold.txt watch.txt; do
    echo "--- $f, last 30 lines:" >&2
    tail -n 30 "$work/$f" 2>/dev/null | cut -c1-400 >&2 || true
  done
  exit 1
}
# Waits for a line; the whole run stays within 2 minutes.
wait_match() {  # file, pattern (grep), seconds; within the run's 120 s
  local end=$(( $(date +%s) + $3 ))
  while [ "$(date +%s)" -lt "$end" ] && [ $(( $(date +%s) - started )) -lt 120 ]; do
    grep -aq -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

echo "wine-mdns: on $peer, instance \"$name\""
$py -u "$helper" hold "$peer" "$typ" "$name" 9 >"$work/hold.txt" 2>&1 &
pids+=($!)
wait_match "$work/hold.txt" "^holding" 15 || fail "the peer could not publish \"$name\""
$py -u "$helper" watch "$peer" "$typ" "$name (2)" 90 >"$work/watch.txt" 2>&1 &
watcher=$!
pids+=($watcher)

# Wine sets LOCALAPPDATA from its own profile, so a batch file sets it inside
# the Windows process tree; every path the client is given is a Windows path.
printf '@set LOCALAPPDATA=%s\r\n@"%s" --eingabe=log --spiegeln --name=%s --werbung=mess --datenordner=%s\\Daten --befehle=%s\\befehle.txt --tcp-port=%s --udp-port=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' \
  "$work_win" "$(winepath -w "$client_exe" 2>/dev/null)" "$name" "$work_win" "$work_win" "$tcp_port" "$udp_port" \
  >"$work/client.cmd"
: >"$befehle"
wine cmd /c "$work_win\\client.cmd" </dev/null >"$work/client.out" 2>"$work/client.err" &
client_pid=$!

wait_match "$work/client.err" "disco.advertise.*renamed" 45 || fail "the client did not rename itself"
grep -a "disco.advertise.*renamed" "$work/client.err" | grep -qF "$name (2)" || fail "the new name is not \"$name (2)\""
echo "wine-mdns: renamed to \"$name (2)\" while the peer held \"$name\""
wait_match "$work/watch.txt" "^found" 30 || fail "the browser did not find \"$name (2)\""
found=$(grep "^found" "$work/watch.txt")
echo "wine-mdns: $found"
grep -q "port=$tcp_port " <<<"$found" || fail "wrong port (the client listens on $tcp_port)"
grep -q "platform=windows" <<<"$found" || fail "TXT platform=windows missing"
grep -q "role=client" <<<"$found" || fail "TXT role=client missing"

# The receive path ran on Winsock: the peer's datagrams were read, nothing failed to send.
echo status >>"$befehle"
wait_match "$work/client.err" "^client.health " 15 || fail "no client.health line after \"status\""
health=$(grep -a "^client.health " "$work/client.err" | tail -n1)
mdns_rx=$(grep -oE ' mdnsRx=[0-9]+' <<<"$health" | cut -d= -f2 || true)
[ "${mdns_rx:-0}" -gt 0 ] || fail "the responder read no datagram: $health"
grep -q ' mdnsTxErr=0\b' <<<"$health" || fail "the responder failed to send: $health"
echo "wine-mdns: responder counters:$(grep -oE ' mdns[A-Za-z]+=[0-9]+' <<<"$health" | tr -d '\n')"

end_by_command 20
exit_line=$(grep -a "^app.exit " "$work/client.err" | tail -n1 || true)
grep -q "goodbye=1" <<<"$exit_line" || fail "the goodbye did not leave: ${exit_line:-no app.exit}"
wait_match "$work/watch.txt" "^removed" 10 || fail "the browser did not see the goodbye"
echo "wine-mdns: $(grep '^removed' "$work/watch.txt")"
echo "wine-mdns: OK in $(( $(date +%s) - started )) s"
