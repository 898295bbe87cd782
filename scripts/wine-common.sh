#!/usr/bin/env bash
# Sourced by the scripts that run the client under Wine (wine-e2e.sh,
# wine-input.sh, wine-window.sh, wine-dienste.sh, wine-mdns.sh).
#
#   install_tools CMD:PACKAGE...           installs the packages whose command is missing
#   build_probehost ROOT LINBUILD LABEL    builds the Linux host simulator; sets probehost,
#                                          gives it (LOCALAPPDATA) an empty folder of its own
#                                          in LINBUILD/wine-laeufe/LABEL and sets probe_tmp,
#                                          a folder there for the caller's temporary files
#                                          (run the simulator with TMPDIR=$probe_tmp)
#   pick_free_ports                        from scripts/freie-ports.sh
#   client_running                         whether the client started as $client_pid still runs
#   stop_client                            ends it: "ende" into its command file $befehle, then
#                                          by force after 10 s
#   end_by_command SECONDS                 "ende" into $befehle; fails (through the caller's
#                                          fail) unless the client ends within SECONDS with
#                                          exit code 0
#   field LINE KEY                         the value of KEY in a log line, or <missing>
#   wait_for FILE TEXT SECONDS             waits until FILE holds TEXT (fixed); with
#                                          wait_while_client set it gives up once the
#                                          client has ended
#   last_line FILE EVENT                   the last line of EVENT in FILE, without CR

# shellcheck source=freie-ports.sh
. "$(dirname "${BASH_SOURCE[0]}")/freie-ports.sh"

# Wine as Debian builds it (where /run/user/<uid> is missing) keeps the name of
# its server's folder in the prefix, relative to TMPDIR. A Wine process started
# under another TMPDIR does not find the stage's server and starts a second one
# for the same prefix, from the registry as last saved to disk: seconds after
# the prefix was made, that lacks the crypto providers, and the client's first
# use of the system's data protection or random generator fails. So every Wine
# process here runs under the TMPDIR that the stage started its server with.
if [ -n "${WINEPREFIX:-}" ] && [ -f "$WINEPREFIX/wineserver" ] && [ ! -d "/run/user/$(id -u)" ] &&
   [ ! -d "${TMPDIR:-/tmp}/$(head -n1 "$WINEPREFIX/wineserver")" ]; then
  echo "$(basename "$0") FAILED: TMPDIR (${TMPDIR:-unset}) is not the one this prefix's Wine server was" \
       "started under; a Wine process started here would run in a second server" >&2
  exit 1
fi

install_tools() {
  local missing=() pair sudo=""
  for pair in "$@"; do
    command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build_probehost() {
  local root=$1 linbuild=$2 label=$3 out
  if ! out=$({ [ -f "$linbuild/CMakeCache.txt" ] || cmake -S "$root" -B "$linbuild" -G Ninja; } 2>&1 &&
             cmake --build "$linbuild" --target trelvani-probehost 2>&1); then
    echo "$out" | tail -n 30 >&2
    echo "$label FAILED: the Linux host simulator did not build in $linbuild" >&2
    exit 1
  fi
  probehost="$linbuild/apps/trelvani-probehost/trelvani-probehost"
  # The simulator keeps its logs under LOCALAPPDATA whatever --daten says;
  # Wine sets its own LOCALAPPDATA inside the Windows processes, so this
  # reaches the Linux simulator only. TMPDIR stays as it is (see above).
  local own="$linbuild/wine-laeufe/$label"
  rm -rf "$own"
  mkdir -p "$own/lokal" "$own/tmp"
  export LOCALAPPDATA="$own/lokal"
  probe_tmp="$own/tmp"
}

client_running() { [ -n "${client_pid:-}" ] && kill -0 "$client_pid" 2>/dev/null; }

stop_client() {
  if client_running; then
    echo ende >>"$befehle"
    for _ in $(seq 1 20); do client_running || break; sleep 0.5; done
  fi
  if client_running; then
    echo "the client did not end within 10 s of \"ende\"; ended by force" >&2
    # Ends every process of this private prefix; Wine starts its server again on demand.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    kill "$client_pid" 2>/dev/null || true
  fi
  if [ -n "${client_pid:-}" ]; then wait "$client_pid" 2>/dev/null || true; fi
}

end_by_command() {
  echo ende >>"$befehle"
  for _ in $(seq 1 $(( $1 * 2 ))); do client_running || break; sleep 0.5; done
  client_running && fail "the client did not end within $1 s of \"ende\""
  local rc=0
  wait "$client_pid" || rc=$?
  client_pid=""
  [ "$rc" -eq 0 ] || fail "the client exited $rc"
}

field() {
  KEY=$2 perl -e 'my $l = shift; my $k = quotemeta $ENV{KEY};
    if ($l =~ / $k="([^"]*)"/) { print $1 } elsif ($l =~ / $k=(.*?)(?= [A-Za-z][A-Za-z0-9]*=|$)/) { print $1 } else { print "<missing>" }' "$1"
}

wait_for() {
  local end=$(( $(date +%s) + $3 ))
  while [ "$(date +%s)" -lt "$end" ]; do
    grep -aqF -- "$2" "$1" 2>/dev/null && return 0
    if [ -n "${wait_while_client:-}" ]; then client_running || return 1; fi
    sleep 0.1
  done
  return 1
}

last_line() { grep -a "^$2 " "$1" | tail -n1 | tr -d '\r' || true; }
