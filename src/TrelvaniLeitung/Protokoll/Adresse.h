#pragma once
// Address-colon-port texts of socket addresses and the clock readings used
// for event timing.
#include <cstdint>
#include <string>

#include "Trelvani/Network/SocketAddress.h"

namespace TrelvaniLeitung::Adresse {

// Port of an IPv4 or IPv6 address in host order; 0 for other families.
std::uint16_t port(const Trelvani::SocketAddress& adresse);
// "192.168.1.5:47265", "[fe80::1]:47265" (Trelvani::hostPortText);
// IPv4-mapped IPv6 in dotted form; "?:0" for other families.
std::string text(const Trelvani::SocketAddress& adresse);
// Address text without the port ("?" for other families).
std::string adresstext(const Trelvani::SocketAddress& adresse);

std::uint64_t jetztMikro();  // wall clock, microseconds since 1970
std::uint64_t jetztMilli();  // wall clock, milliseconds since 1970
std::uint64_t monotonNs();   // unbiased interrupt time: stops while the machine sleeps

}  // namespace TrelvaniLeitung::Adresse
