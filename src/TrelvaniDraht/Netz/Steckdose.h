#pragma once
// Stream sockets and addresses: the client's dual-stack listener, outward
// connections with a deadline (the host simulator's), address texts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TrelvaniDraht/Netz/Plattform.h"

namespace TrelvaniDraht::Steckdose {

using Plattform::Handle;
using Trelvani::SocketAddress;

struct Verbunden {
  Handle fd = Plattform::ungueltig;
  SocketAddress adresse;
};

// Dual-stack IPv6 stream socket bound to `port` and listening (backlog 8).
// Connections the system holds for the accept loop. A flood that keeps a
// short queue full makes the system drop a real host's connect, which then
// waits for its retry (1 s, 3 s, 7 s); this queue holds what a flood of
// connects has in flight, so the host's turn comes within milliseconds.
inline constexpr int warteschlange = 1024;
Handle lausche(std::uint16_t port, const std::optional<std::string>& schnittstelle = std::nullopt);
// Dual-stack IPv6 datagram socket bound to `port`.
Handle udp(std::uint16_t port, const std::optional<std::string>& schnittstelle = std::nullopt);
// Tries every address of the name in turn; the socket comes back
// non-blocking with no-delay set. Throws the last failure.
Verbunden verbinde(const std::string& ziel, std::uint16_t port, const std::optional<std::string>& schnittstelle,
                   double frist);

std::uint16_t eigenerPort(Handle h);
std::uint16_t port(const SocketAddress& adresse);
SocketAddress mitPort(const SocketAddress& adresse, std::uint16_t port);
// "192.0.2.7:50000", "[fe80::1]:47265" (Trelvani::hostPortText); "?" for
// the host when the address cannot be printed.
std::string text(const SocketAddress& adresse);
// Numeric host text; an IPv4-mapped address reads as plain IPv4.
std::string rechner(const SocketAddress& adresse);
void nichtBlockierend(Handle h);
void ohneVerzug(Handle h);
void lebenszeichen(Handle h);  // probes after 10 s idle, every 5 s, 3 probes
std::vector<std::string> adressen(const std::string& von);

// A number as a decimal text that always shows a fraction ("3.0", "0.25").
std::string dezimal(double wert);

}  // namespace TrelvaniDraht::Steckdose
