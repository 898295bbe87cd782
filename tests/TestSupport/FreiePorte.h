#pragma once
// A TCP and a UDP port that are free on loopback right now (Linux tests).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

inline std::uint16_t freierPort(int art) {
  const int fd = ::socket(AF_INET6, art, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  socklen_t n = sizeof a;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin6_port);
  }
  ::close(fd);
  return port;
}

struct FreiePorte {
  std::uint16_t tcp = freierPort(SOCK_STREAM);
  std::uint16_t udp = freierPort(SOCK_DGRAM);
  std::vector<std::string> schalter() const {
    return {"--tcp-port=" + std::to_string(tcp), "--udp-port=" + std::to_string(udp)};
  }
};

}  // namespace TestSupport
