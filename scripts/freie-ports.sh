#!/usr/bin/env bash
# Sourced by the scripts that start a client on free ports (the Wine checks,
# the flood test, the load benches):
#
#   pick_free_ports   sets tcp_port and udp_port, both free on the dual-stack
#                     wildcard, as the client binds them, and below the
#                     ephemeral range

pick_free_ports() {
  # From below the system's range of ephemeral ports: a port the system handed
  # out for port 0 and that is free again is the next one any other process's
  # socket (a connect, a DNS query, a bind to port 0) may get before the client
  # under Wine has bound it. Below that range only another pick at random can
  # take it. Each port is tried on the dual-stack wildcard, as the client binds.
  read -r tcp_port udp_port < <(perl -MSocket=:all -e '
    my $low = 32768;
    if (open(my $r, "<", "/proc/sys/net/ipv4/ip_local_port_range")) { ($low) = split " ", <$r>; }
    sub probe { my ($t, $p) = @_;
      socket(my $s, AF_INET6, $t, 0) or die "socket: $!";
      bind($s, pack_sockaddr_in6($p, IN6ADDR_ANY)) or return 0;
      my ($got) = unpack_sockaddr_in6(getsockname($s));
      return $got; }
    for my $t (SOCK_STREAM, SOCK_DGRAM) {
      my $port = 0;
      if ($low > 11000) {
        for (1 .. 200) { my $p = 10000 + int(rand($low - 10000)); if (probe($t, $p) == $p) { $port = $p; last } }
      }
      $port ||= probe($t, 0);
      print "$port ";
    }
    print "\n";')
}
