#pragma once
// The build label: version number and source revision.
#include <string>
#include <string_view>

namespace TrelvaniWindowsRegeln::Quellstand {

inline constexpr const char* nummer = "0.1";
inline constexpr const char* unbekannt = "dev";

// The revision lower-cased when it is 4 to 40 hexadecimal digits, else "dev".
std::string lies(std::string_view roh);

}  // namespace TrelvaniWindowsRegeln::Quellstand
