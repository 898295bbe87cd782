#pragma once
// A peer's platform as it announces it ("platform" in its service record or
// hello), with the small texts the host's interface and log attach to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Trelvani {

enum class PeerPlatform : std::uint8_t { mac, linux, windows };

// "macos", "linux", "windows".
std::string_view rawValue(PeerPlatform platform);
// Exactly one of the three raw values.
std::optional<PeerPlatform> peerPlatformFromRaw(std::string_view raw);
// What a peer sent: trimmed of blanks and line ends, lower-cased; "linux"
// and "windows" name those, anything else (none included) is a Mac.
PeerPlatform peerPlatformFromWire(std::optional<std::string_view> wire);

namespace PeerPlatforms {

inline constexpr std::string_view txtKey = "platform";

std::optional<std::string_view> marker(PeerPlatform p);      // "Linux", "Windows"; none for a Mac
std::optional<std::string_view> symbolName(PeerPlatform p);  // "pc"; none for a Mac
constexpr bool isMac(PeerPlatform p) { return p == PeerPlatform::mac; }

// What a service record advertises: only Linux and Windows peers name one.
std::optional<PeerPlatform> advertised(const std::optional<std::string>& txt);
bool isUnknownWireValue(const std::optional<std::string>& wire);
// At most 16 of [a-z0-9_-]; "-" for nothing, "?" when nothing is left.
std::string logToken(const std::optional<std::string>& wire);
// "linux-only", "windows-only" or "foreign-only" for a set of peers.
std::string onlyReason(const std::vector<PeerPlatform>& platforms);

}  // namespace PeerPlatforms
}  // namespace Trelvani
