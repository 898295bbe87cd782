#pragma once
// The platform of a peer: a Mac, a Linux or a Windows machine.
#include <optional>
#include <string_view>

namespace Trelvani {

enum class PeerPlatform { mac, linux, windows };

// "macos", "linux", "windows".
std::string_view rawValue(PeerPlatform platform);
std::optional<PeerPlatform> peerPlatformFromRaw(std::string_view raw);
// From the text a peer sends: trimmed of blanks and line ends, lower-cased;
// "linux" and "windows" name those, anything else (none included) is a Mac.
PeerPlatform peerPlatformFromWire(std::optional<std::string_view> wire);

}  // namespace Trelvani
