#pragma once
// The host's modifier flags as they come on the wire, for every steering that
// turns host keys into local ones.
#include <cstdint>

namespace TrelvaniFuehrung {

// Other bits may be present and are ignored.
struct ModifierBits {
  std::uint32_t rawValue = 0;

  static constexpr std::uint32_t umschalt = 0x01;
  static constexpr std::uint32_t control = 0x02;
  static constexpr std::uint32_t option = 0x04;
  static constexpr std::uint32_t kommando = 0x08;
  static constexpr std::uint32_t funktion = 0x10;
  static constexpr std::uint32_t feststell = 0x20;

  constexpr ModifierBits() = default;
  constexpr explicit ModifierBits(std::uint32_t roh) : rawValue(roh) {}
  // Every bit of `bits` is set.
  constexpr bool enthaelt(std::uint32_t bits) const { return (rawValue & bits) == bits; }
  bool operator==(const ModifierBits&) const = default;
};

}  // namespace TrelvaniFuehrung
