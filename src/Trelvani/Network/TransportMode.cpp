#include "Trelvani/Network/TransportMode.h"

#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

std::string_view rawValue(TransportMode mode) { return mode == TransportMode::awdl ? "awdl" : "wired"; }

std::optional<TransportMode> transportModeFromArgument(std::string_view argument) {
  const std::string lower = Text::lowercased(argument);
  if (lower == "awdl") return TransportMode::awdl;
  if (lower == "wired") return TransportMode::wired;
  return std::nullopt;
}

}  // namespace Trelvani
