#pragma once
// A TCP and a UDP port that are free on loopback right now (Linux tests).
//
// The ports come from below the system's range of ephemeral ports: a port
// the system handed out for port 0 and that is free again is the next one
// any other process's socket (a connect, a send, a bind to port 0) may get
// before the program under test binds it, which on a busy machine running
// many tests at once does happen. Below that range only another test that
// picks the same number at random can take it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace TestSupport {

// Whether `port` (0: any) can be bound on the dual-stack wildcard, as the
// client binds its ports; the port bound, or 0.
inline std::uint16_t bindeProbe(int art, std::uint16_t port) {
  const int fd = ::socket(AF_INET6, art, 0);
  if (fd < 0) return 0;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  socklen_t n = sizeof a;
  std::uint16_t ergebnis = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    ergebnis = ntohs(a.sin6_port);
  }
  ::close(fd);
  return ergebnis;
}

inline std::uint16_t freierPort(int art) {
  int ephemerVon = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemerVon;
  constexpr int von = 10000;
  if (ephemerVon > von + 1000) {
    static std::mt19937 zufall(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> wahl(von, ephemerVon - 1);
    for (int versuch = 0; versuch < 200; ++versuch) {
      const auto port = static_cast<std::uint16_t>(wahl(zufall));
      if (bindeProbe(art, port) == port) return port;
    }
  }
  return bindeProbe(art, 0);
}

struct FreiePorte {
  std::uint16_t tcp = freierPort(SOCK_STREAM);
  std::uint16_t udp = freierPort(SOCK_DGRAM);
  std::vector<std::string> schalter() const {
    return {"--tcp-port=" + std::to_string(tcp), "--udp-port=" + std::to_string(udp)};
  }
};

}  // namespace TestSupport
