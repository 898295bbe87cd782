#pragma once
// Address-colon-port texts of socket addresses and the clock readings used
// for event timing.
#include <Win32.h>

#include <cstdint>
#include <string>

namespace TrelvaniLeitung::Adresse {

// Port of an IPv4 or IPv6 address in host order; 0 for other families.
std::uint16_t port(const sockaddr_storage& adresse);
// "192.168.1.5:47265", "fe80::1:47265"; IPv4-mapped IPv6 in dotted form;
// "?:0" for other families.
std::string text(const sockaddr_storage& adresse);
// Address text without the port ("?" for other families).
std::string adresstext(const sockaddr_storage& adresse);

std::uint64_t jetztMikro();  // wall clock, microseconds since 1970
std::uint64_t jetztMilli();  // wall clock, milliseconds since 1970
std::uint64_t monotonNs();   // unbiased interrupt time: stops while the machine sleeps

}  // namespace TrelvaniLeitung::Adresse
