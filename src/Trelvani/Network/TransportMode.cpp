/*
 * Maps each transport mode to its raw word and display text and parses the words back; matching is
 * exact, and case is folded only for switch values.
 */
#include "Trelvani/Network/TransportMode.h"

#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

std::string_view rawValue(TransportMode mode) { return mode == TransportMode::awdl ? "awdl" : "wired"; }

std::optional<TransportMode> transportModeFromRaw(std::string_view raw) {
  if (raw == "awdl") return TransportMode::awdl;
  if (raw == "wired") return TransportMode::wired;
  return std::nullopt;
}

std::string_view displayName(TransportMode mode) { return mode == TransportMode::awdl ? "AWDL (Funk)" : "Kabel"; }

std::optional<TransportMode> transportModeFromArgument(std::string_view argument) {
  // "Wired" is accepted here, while transportModeFromRaw alone refuses it.
  return transportModeFromRaw(Text::lowercased(argument));
}

}  // namespace Trelvani
