#include "TrelvaniLeitung/Protokoll/Adresse.h"

#include <chrono>
#include <cstring>

#include "Trelvani/Compat/NetShims.h"

namespace TrelvaniLeitung::Adresse {

std::uint16_t port(const sockaddr_storage& adresse) {
  if (adresse.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(adresse).sin_port);
  if (adresse.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(adresse).sin6_port);
  return 0;
}

std::string adresstext(const sockaddr_storage& adresse) {
  char puffer[INET6_ADDRSTRLEN] = {};
  if (adresse.ss_family == AF_INET) {
    in_addr a = reinterpret_cast<const sockaddr_in&>(adresse).sin_addr;
    if (Trelvani::Compat::inet_ntop(AF_INET, &a, puffer, sizeof puffer)) return puffer;
    return "?";
  }
  if (adresse.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(adresse);
    const auto* b = reinterpret_cast<const unsigned char*>(&v6.sin6_addr);
    static const unsigned char gemappt[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(b, gemappt, 12) == 0) {
      in_addr a;
      std::memcpy(&a, b + 12, 4);
      if (Trelvani::Compat::inet_ntop(AF_INET, &a, puffer, sizeof puffer)) return puffer;
      return "?";
    }
    in6_addr a = v6.sin6_addr;
    if (Trelvani::Compat::inet_ntop(AF_INET6, &a, puffer, sizeof puffer)) return puffer;
  }
  return "?";
}

std::string text(const sockaddr_storage& adresse) { return adresstext(adresse) + ":" + std::to_string(port(adresse)); }

std::uint64_t jetztMikro() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::uint64_t jetztMilli() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::uint64_t monotonNs() { return Trelvani::Compat::clock_gettime_nsec_np(Trelvani::Compat::CLOCK_UPTIME_RAW); }

}  // namespace TrelvaniLeitung::Adresse
