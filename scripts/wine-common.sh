#!/usr/bin/env bash
# Sourced by the scripts that run the client under Wine (wine-e2e.sh,
# wine-input.sh, wine-window.sh).
#
#   install_tools CMD:PACKAGE...           installs the packages whose command is missing
#   build_probehost ROOT LINBUILD LABEL    builds the Linux host simulator; sets probehost
#   pick_free_ports                        sets tcp_port and udp_port, both free on the
#                                          dual-stack wildcard, as the client binds them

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
}

pick_free_ports() {
  read -r tcp_port udp_port < <(perl -MSocket=:all -e '
    for my $t (SOCK_STREAM, SOCK_DGRAM) {
      socket(my $s, AF_INET6, $t, 0) or die "socket: $!";
      bind($s, pack_sockaddr_in6(0, IN6ADDR_ANY)) or die "bind: $!";
      my ($p) = unpack_sockaddr_in6(getsockname($s));
      print "$p ";
    }
    print "\n";')
}
