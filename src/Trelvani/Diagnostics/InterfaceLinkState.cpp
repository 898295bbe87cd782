/*
 * Turns interface flags, given as a number or inside a line of text, into a link state, and maps
 * states to and from their names. The text path collects hexadecimal digits and ends in fromFlags,
 * so both inputs share one rule for up.
 */
#include "Trelvani/Diagnostics/InterfaceLinkState.h"

namespace Trelvani {

namespace {
constexpr std::uint32_t kUp = 1;        // IFF_UP
constexpr std::uint32_t kRunning = 64;  // IFF_RUNNING

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string_view rawValue(InterfaceLinkState state) {
  switch (state) {
    case InterfaceLinkState::up: return "up";
    case InterfaceLinkState::down: return "down";
    case InterfaceLinkState::absent: return "absent";
  }
  return {};
}

std::optional<InterfaceLinkState> interfaceLinkStateFromRaw(std::string_view raw) {
  for (auto s : {InterfaceLinkState::up, InterfaceLinkState::down, InterfaceLinkState::absent})
    if (rawValue(s) == raw) return s;
  return std::nullopt;
}

InterfaceLinkState InterfaceLink::fromFlags(std::uint32_t flags) {
  return (flags & kUp) && (flags & kRunning) ? InterfaceLinkState::up : InterfaceLinkState::down;
}

std::optional<InterfaceLinkState> InterfaceLink::fromIfconfigLine(std::string_view line) {
  constexpr std::string_view marker = "flags=";
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  // The -1 from hexValue ends the number: in "flags=8863<UP>" the scan stops at "<" with 0x8863,
  // which has bits 1 and 64 set and gives up.
  for (std::size_t i = at + marker.size(); i < line.size() && hexValue(line[i]) >= 0; ++i, ++digits) {
    value = value * 16 + static_cast<std::uint64_t>(hexValue(line[i]));
    // Tested after each digit, so the 64-bit value cannot wrap first; leading zeros do no harm.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return fromFlags(static_cast<std::uint32_t>(value));
}

}  // namespace Trelvani
