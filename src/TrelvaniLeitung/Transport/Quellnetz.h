#pragma once
// The network a connection's source address stands for when admission
// counts shares per source: an IPv4 address stands for itself, an IPv6
// address for its /64 (a machine picks new privacy addresses within its
// /64 at will, so each of them is no new source), and an IPv4-mapped IPv6
// address for its IPv4 address. Text that is no IP address (or carries a
// zone, "fe80::1%3") is taken as it stands, without its zone.
#include <cstddef>
#include <string>

namespace TrelvaniLeitung::Quellnetz {

// "192.0.2.7" -> "192.0.2.7"; "2001:db8:0:1:a:b:c:d" -> "2001:db8:0:1::/64";
// "::ffff:192.0.2.7" -> "192.0.2.7".
std::string von(const std::string& adresse);
// True for an IPv4 or IPv6 address in text; an IPv6 one may carry a zone
// ("fe80::1%3", "fe80::1%eth0": digits, letters, '-', '_', '.', at most
// `zoneGrenze` of them), as a link-local address arrives with one.
bool istAdresse(const std::string& text);
inline constexpr std::size_t zoneGrenze = 64;

}  // namespace TrelvaniLeitung::Quellnetz
