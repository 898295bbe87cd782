#pragma once
// The start step that a socket or identity error text names.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace TrelvaniWindowsRegeln::Startfehlerschritt {

// (beginning of the error text, step), tried in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> bekannt = {{
    {"socket", "socket"},
    {"TCP-Port", "bind"},  // a port that cannot be bound: "TCP-Port 47265: schon belegt (…)"
    {"UDP-Port", "bind"},
    {"listen", "listen"},
    {"IPV6_V6ONLY", "sockopt"},
    {"TLS-Kontext", "tls"},
    {"eigener Pin", "pin"},
    {"Identität", "identity"},
}};

// The step of the first entry whose beginning starts the text; "-" for none.
std::string lies(std::string_view text);

}  // namespace TrelvaniWindowsRegeln::Startfehlerschritt
