/*
 * Turns socket addresses into log text and reads the wall and monotonic clocks. text() joins the
 * results of adresstext() and port(), so their fallbacks for addresses that are not IP meet there.
 */
#include "TrelvaniLeitung/Protokoll/Adresse.h"

#include <chrono>

#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Network/UDPSourceAddress.h"

namespace TrelvaniLeitung::Adresse {

std::uint16_t port(const Trelvani::SocketAddress& adresse) { return adresse.isIP() ? adresse.port : 0; }

std::string adresstext(const Trelvani::SocketAddress& adresse) {
  const auto quelle = Trelvani::UDPSourceAddress::from(adresse);
  if (!quelle) return "?";
  auto text = quelle->description();
  // An empty description gets the same placeholder, so the result is never empty.
  return text.empty() ? "?" : text;
}

std::string text(const Trelvani::SocketAddress& adresse) {
  return Trelvani::hostPortText(adresstext(adresse), port(adresse));
}

// The system clock can be set back, so a later reading may be smaller.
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
