#pragma once

namespace TrelvaniWindowsRegeln::Aktualisierung {

// The built-in version feed. The host is a deployment setting; the switch
// "--update-feed" names another.
inline constexpr const char* feedVorgabe =
    "https://trelvani.example/api/desktop-licenses/products/trelvani/latest-version?platform=windows&arch=x86_64";

}  // namespace TrelvaniWindowsRegeln::Aktualisierung
