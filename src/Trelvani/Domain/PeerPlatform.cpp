#include "Trelvani/Domain/PeerPlatform.h"

#include <string>

#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

std::string_view rawValue(PeerPlatform platform) {
  switch (platform) {
    case PeerPlatform::mac: return "macos";
    case PeerPlatform::linux: return "linux";
    case PeerPlatform::windows: return "windows";
  }
  return "macos";
}

std::optional<PeerPlatform> peerPlatformFromRaw(std::string_view raw) {
  for (auto p : {PeerPlatform::mac, PeerPlatform::linux, PeerPlatform::windows})
    if (rawValue(p) == raw) return p;
  return std::nullopt;
}

PeerPlatform peerPlatformFromWire(std::optional<std::string_view> wire) {
  if (!wire) return PeerPlatform::mac;
  std::string_view text = *wire;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const auto lower = Text::lowercased(text);
  if (lower == "linux") return PeerPlatform::linux;
  if (lower == "windows") return PeerPlatform::windows;
  return PeerPlatform::mac;
}

}  // namespace Trelvani
