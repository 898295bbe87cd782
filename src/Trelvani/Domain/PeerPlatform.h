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

namespace PeerPlatforms {

inline constexpr std::string_view txtKey = "platform";

constexpr std::string_view rawValue(PeerPlatform p) {
  switch (p) {
    case PeerPlatform::mac: return "macos";
    case PeerPlatform::linux: return "linux";
    case PeerPlatform::windows: return "windows";
  }
  return "";
}
// Exactly one of the three raw values.
std::optional<PeerPlatform> fromRawValue(std::string_view raw);
std::optional<std::string_view> marker(PeerPlatform p);      // "Linux", "Windows"; none for a Mac
std::optional<std::string_view> symbolName(PeerPlatform p);  // "pc"; none for a Mac
constexpr bool isMac(PeerPlatform p) { return p == PeerPlatform::mac; }

// What a peer sent: Linux or Windows by their words, a Mac otherwise.
PeerPlatform fromWire(const std::optional<std::string>& wire);
// What a service record advertises: only Linux and Windows peers name one.
std::optional<PeerPlatform> advertised(const std::optional<std::string>& txt);
bool isUnknownWireValue(const std::optional<std::string>& wire);
// At most 16 of [a-z0-9_-]; "-" for nothing, "?" when nothing is left.
std::string logToken(const std::optional<std::string>& wire);
// "linux-only", "windows-only" or "foreign-only" for a set of peers.
std::string onlyReason(const std::vector<PeerPlatform>& platforms);

}  // namespace PeerPlatforms
}  // namespace Trelvani
