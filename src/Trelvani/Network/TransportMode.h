#pragma once
// How the host role reaches its peers.
#include <array>
#include <optional>
#include <string_view>

namespace Trelvani {

enum class TransportMode { awdl, wired };
inline constexpr std::array<TransportMode, 2> allTransportModes = {TransportMode::awdl, TransportMode::wired};

std::string_view rawValue(TransportMode mode);
// Exactly "awdl" or "wired".
std::optional<TransportMode> transportModeFromRaw(std::string_view raw);
// "AWDL (Funk)", "Kabel".
std::string_view displayName(TransportMode mode);
inline bool enforcesAWDLInterface(TransportMode mode) { return mode == TransportMode::awdl; }
// From a switch value: lower-cased, exactly "awdl" or "wired".
std::optional<TransportMode> transportModeFromArgument(std::string_view argument);

}  // namespace Trelvani
