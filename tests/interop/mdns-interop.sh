#!/usr/bin/env bash
# The client's own mDNS responder against independent mDNS software
# (Debian's python3-zeroconf), in two network namespaces joined by a veth
# pair, or in this namespace where none can be made:
#  1. a peer publishes the instance name first: the client renames itself to
#     "<name> (2)" and logs it;
#  2. a browser finds "<name> (2)" and resolves it to the client's TCP port
#     with the TXT entries role=client and platform=windows;
#  3. at exit the client's goodbye removes it from the browser.
# Installs its Debian packages itself. Skips (exit 0, with the reason) where
# the run cannot be set up; exit 1 when the client misbehaves.
# Usage: tests/interop/mdns-interop.sh [client binary]
# TRELVANI_MDNS_CAPTURE=<dir> keeps every datagram the peer side heard;
# TRELVANI_MDNS_OHNE_NETNS=1 runs in this namespace even where namespaces work.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

skip() { echo "mdns-interop: SKIPPED: $*"; exit 0; }
[ "$(uname -s)" = Linux ] || skip "runs on Linux only"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
missing=()
for p in python3-zeroconf iproute2; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"; } >/dev/null 2>&1 || skip "cannot install ${missing[*]}"
fi
py=/usr/bin/python3
$py -c 'import zeroconf' 2>/dev/null || skip "python3-zeroconf is not importable"

client="${1:-$root/build/apps/trelvani-windows/trelvani-windows}"
if [ ! -x "$client" ]; then
  cmake -S . -B build -G Ninja -DTRELVANI_BENCH=OFF >/dev/null && ninja -C build -j6 trelvani-windows >/dev/null ||
    { echo "mdns-interop: FAILED: cannot build the client"; exit 1; }
fi

work=$(mktemp -d)
pids=()
nsA="trv-mdns-a-$$"
nsB="trv-mdns-b-$$"
netns=0
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ $netns = 1 ]; then
    $sudo ip netns del "$nsA" 2>/dev/null
    $sudo ip netns del "$nsB" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${TRELVANI_MDNS_OHNE_NETNS:-}" ] && $sudo ip netns add "$nsA" 2>/dev/null && $sudo ip netns add "$nsB" 2>/dev/null &&
   $sudo ip link add "trva$$" type veth peer name "trvb$$" 2>/dev/null; then
  netns=1
  $sudo ip link set "trva$$" netns "$nsA" && $sudo ip link set "trvb$$" netns "$nsB" &&
  $sudo ip -n "$nsA" addr add 10.77.0.1/24 dev "trva$$" && $sudo ip -n "$nsB" addr add 10.77.0.2/24 dev "trvb$$" &&
  $sudo ip -n "$nsA" link set lo up && $sudo ip -n "$nsB" link set lo up &&
  $sudo ip -n "$nsA" link set "trva$$" up && $sudo ip -n "$nsB" link set "trvb$$" up ||
    skip "cannot set up the veth pair"
  inA=($sudo ip netns exec "$nsA")
  inB=($sudo ip netns exec "$nsB")
  peer=10.77.0.2
  where="network namespaces $nsA and $nsB"
else
  $sudo ip netns del "$nsA" 2>/dev/null
  inA=()
  inB=()
  peer=$(ip -4 -o addr show scope global 2>/dev/null | awk '{sub(/\/.*/, "", $4); print $4; exit}')
  [ -n "$peer" ] || skip "no network namespace and no IPv4 address besides loopback"
  where="this namespace on $peer"
fi
echo "mdns-interop: running in $where"

typ=_trelvani-mess._tcp
name="Werkbank-$$"
port=47391
helper="$root/tests/interop/mdns_peer.py"

fail() {
  echo "mdns-interop: FAILED: $*"
  for f in client.log hold.txt watch.txt; do
    echo "---- $f"
    tail -n 40 "$work/$f" 2>/dev/null
  done
  exit 1
}
wait_for() {  # file pattern seconds
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

"${inB[@]}" $py "$helper" capture "$peer" "$work/capture" >/dev/null 2>&1 &
pids+=($!)
"${inB[@]}" $py -u "$helper" hold "$peer" "$typ" "$name" 9 >"$work/hold.txt" 2>&1 &
pids+=($!)
wait_for "$work/hold.txt" "holding" 15 || fail "the peer could not publish $name"
"${inB[@]}" $py -u "$helper" watch "$peer" "$typ" "$name (2)" 45 >"$work/watch.txt" 2>&1 &
watcher=$!
pids+=($watcher)

mkdir -p "$work/lokal" "$work/daten"
"${inA[@]}" env LOCALAPPDATA="$work/lokal" TRELVANI_ERSATZ_ORDNER="$work/maschine" "$client" --spiegeln --name="$name" --werbung=mess --tcp-port=$port \
  --udp-port=$((port + 1)) --datenordner="$work/daten" >"$work/client.out" 2>"$work/client.log" &
clientpid=$!
pids+=($clientpid)

wait_for "$work/client.log" "disco.advertise.*renamed" 20 || fail "the client did not rename itself"
grep "disco.advertise.*renamed" "$work/client.log" | grep -q "$name (2)" || fail "the new name is not \"$name (2)\""
wait_for "$work/watch.txt" "^found" 20 || fail "the browser did not find \"$name (2)\""
found=$(grep "^found" "$work/watch.txt")
echo "mdns-interop: $found"
grep -q "port=$port " <<<"$found" || fail "wrong port"
grep -q "platform=windows" <<<"$found" || fail "TXT platform=windows missing"
grep -q "role=client" <<<"$found" || fail "TXT role=client missing"

# The process may be wrapped by sudo/ip netns exec: signal the client itself.
target=$(pgrep -f -n -- "--name=$name" || echo $clientpid)
kill -INT "$target"
for ((i = 0; i < 50; i++)); do kill -0 "$target" 2>/dev/null || break; sleep 0.1; done
kill -0 "$target" 2>/dev/null && fail "the client did not end"
grep -q "app.exit.*goodbye=1" "$work/client.log" || fail "the goodbye did not leave"
wait "$watcher" || fail "the browser did not see the goodbye"
grep -q "^removed" "$work/watch.txt" || fail "the instance was not removed"
echo "mdns-interop: $(grep '^removed' "$work/watch.txt")"

if [ -n "${TRELVANI_MDNS_CAPTURE:-}" ]; then
  mkdir -p "$TRELVANI_MDNS_CAPTURE"
  cp "$work"/capture/*.bin "$TRELVANI_MDNS_CAPTURE"/ 2>/dev/null
fi
echo "mdns-interop: OK"
