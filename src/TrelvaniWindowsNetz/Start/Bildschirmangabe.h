#pragma once
// The "--bildschirm" value: width "x" height.
#include <optional>
#include <string>

#include "TrelvaniWindowsNetz/Prozess/Einstellung.h"

namespace TrelvaniWindowsNetz::Bildschirmangabe {

inline constexpr long groessteSeite = 32768;

// Both sides whole numbers from 1 to 32768; the "x" in either case.
std::optional<Bildschirmgroesse> lies(const std::string& text);

}  // namespace TrelvaniWindowsNetz::Bildschirmangabe
