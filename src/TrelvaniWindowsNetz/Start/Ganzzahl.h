#pragma once
// A base-10 whole number as the switches write it: an optional sign, then
// digits only; nothing for anything else or beyond 64 bits.
#include <cstdint>
#include <optional>
#include <string_view>

namespace TrelvaniWindowsNetz::Ganzzahl {

inline std::optional<std::int64_t> lies(std::string_view text) {
  bool negativ = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negativ = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t wert = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (wert > (UINT64_MAX - 9) / 10) return std::nullopt;
    wert = wert * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (wert > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  const auto zahl = static_cast<std::int64_t>(wert);
  return negativ ? -zahl : zahl;
}

}  // namespace TrelvaniWindowsNetz::Ganzzahl
