/*
 * Reads the platform text of a peer and gives back the fixed words used on the wire, in the
 * interface and in the log. peerPlatformFromRaw accepts exact spellings only, while
 * peerPlatformFromWire and isUnknownWireValue both normalise through plain, so they agree on which
 * names are known. The functions hold no state and can be called in any order.
 */
#include "Trelvani/Domain/PeerPlatform.h"

#include <algorithm>

#include "Trelvani/Text/Unicode.h"

namespace Trelvani {
namespace {

// Tests six ASCII characters, independent of the locale. A no-break space is not among them, so a
// name that starts with one stays unrecognised.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Trimmed of white space and line breaks, lower-cased.
std::string plain(std::string_view text) {
  // The kept text is [a, b): " Linux\n" gives a = 1, b = 6 and so "linux". All-blank text ends
  // with a == b and yields an empty string.
  size_t a = 0, b = text.size();
  while (a < b && isSpace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && isSpace(static_cast<unsigned char>(text[b - 1]))) --b;
  return Text::lowercased(text.substr(a, b - a));
}

}  // namespace

std::string_view rawValue(PeerPlatform platform) {
  switch (platform) {
    case PeerPlatform::mac: return "macos";
    case PeerPlatform::linux: return "linux";
    case PeerPlatform::windows: return "windows";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "macos";
}

std::optional<PeerPlatform> peerPlatformFromRaw(std::string_view raw) {
  for (auto p : {PeerPlatform::mac, PeerPlatform::linux, PeerPlatform::windows})
    if (raw == rawValue(p)) return p;
  return std::nullopt;
}

PeerPlatform peerPlatformFromWire(std::optional<std::string_view> wire) {
  if (!wire) return PeerPlatform::mac;
  const std::string text = plain(*wire);
  if (text == "linux") return PeerPlatform::linux;
  if (text == "windows") return PeerPlatform::windows;
  return PeerPlatform::mac;
}

namespace PeerPlatforms {

std::optional<std::string_view> marker(PeerPlatform p) {
  switch (p) {
    case PeerPlatform::linux: return "Linux";
    case PeerPlatform::windows: return "Windows";
    case PeerPlatform::mac: break;
  }
  return std::nullopt;
}

std::optional<std::string_view> symbolName(PeerPlatform p) {
  if (p == PeerPlatform::mac) return std::nullopt;
  return "pc";
}

// A missing text, a Mac and an unrecognised name all give none here; isUnknownWireValue tells the
// last one apart.
std::optional<PeerPlatform> advertised(const std::optional<std::string>& txt) {
  if (!txt) return std::nullopt;
  const PeerPlatform p = peerPlatformFromWire(*txt);
  if (p == PeerPlatform::mac) return std::nullopt;
  return p;
}

// Blank text counts as not announced rather than unknown.
bool isUnknownWireValue(const std::optional<std::string>& wire) {
  if (!wire) return false;
  const std::string text = plain(*wire);
  return !text.empty() && text != "macos" && text != "linux" && text != "windows";
}

std::string logToken(const std::optional<std::string>& wire) {
  if (!wire || wire->empty()) return "-";
  std::string kept;
  // Filters without trimming, and the limit counts kept characters: "Free BSD/14" becomes
  // "freebsd14", a lone blank becomes "?".
  for (char c : Text::lowercased(*wire)) {
    if (kept.size() == 16) break;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') kept += c;
  }
  return kept.empty() ? "?" : kept;
}

// Macs and repeats don't count: linux, mac, linux gives "linux-only", linux with windows gives
// "foreign-only".
std::string onlyReason(const std::vector<PeerPlatform>& platforms) {
  std::vector<PeerPlatform> fremde;
  for (PeerPlatform p : platforms)
    if (p != PeerPlatform::mac && std::find(fremde.begin(), fremde.end(), p) == fremde.end()) fremde.push_back(p);
  if (fremde.size() == 1) return std::string(rawValue(fremde.front())) + "-only";
  if (fremde.empty()) return "linux-only";
  return "foreign-only";
}

}  // namespace PeerPlatforms
}  // namespace Trelvani
