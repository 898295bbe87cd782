#pragma once
// How the host role reaches its peers.
#include <optional>
#include <string_view>

namespace Trelvani {

enum class TransportMode { awdl, wired };

std::string_view rawValue(TransportMode mode);
// From a switch value: lower-cased, exactly "awdl" or "wired".
std::optional<TransportMode> transportModeFromArgument(std::string_view argument);

}  // namespace Trelvani
