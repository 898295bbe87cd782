/*
 * Gives event flags, event types and mouse buttons fixed numeric values and converts raw numbers
 * into them. Flags stay a plain 64-bit word, so bits without a name here survive storage and
 * combination. Types and buttons go through cgEventType and cgMouseButton, which return nullopt
 * for a number without an enumerator.
 */
#pragma once
// The host platform's published event constants, under its names: the flags
// and buttons that the input events convert to and from.
#include <cstdint>
#include <optional>

namespace Trelvani {

struct CGEventFlags {
  std::uint64_t rawValue = 0;

  static constexpr std::uint64_t maskNonCoalesced = 0x100;
  static constexpr std::uint64_t maskAlphaShift = 0x10000;
  static constexpr std::uint64_t maskShift = 0x20000;
  static constexpr std::uint64_t maskControl = 0x40000;
  static constexpr std::uint64_t maskAlternate = 0x80000;
  static constexpr std::uint64_t maskCommand = 0x100000;
  static constexpr std::uint64_t maskNumericPad = 0x200000;
  static constexpr std::uint64_t maskHelp = 0x400000;
  static constexpr std::uint64_t maskSecondaryFn = 0x800000;

  constexpr CGEventFlags() = default;
  constexpr explicit CGEventFlags(std::uint64_t raw) : rawValue(raw) {}
  // Needs every bit of `mask`: 0x120000 contains maskShift | maskCommand, but 0x100000 alone does
  // not. A mask of 0 is always contained.
  constexpr bool contains(std::uint64_t mask) const { return (rawValue & mask) == mask; }
  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr void insert(std::uint64_t mask) { rawValue |= mask; }
  constexpr void remove(std::uint64_t mask) { rawValue &= ~mask; }
  constexpr CGEventFlags operator|(CGEventFlags o) const { return CGEventFlags(rawValue | o.rawValue); }
  constexpr CGEventFlags operator&(CGEventFlags o) const { return CGEventFlags(rawValue & o.rawValue); }
  constexpr CGEventFlags operator^(CGEventFlags o) const { return CGEventFlags(rawValue ^ o.rawValue); }
  // Clears the bits of `o` and ignores those not set here, whereas ^ would switch them on:
  // 0x120000 minus 0x20000 leaves 0x100000.
  constexpr CGEventFlags subtracting(CGEventFlags o) const { return CGEventFlags(rawValue & ~o.rawValue); }
  constexpr bool operator==(const CGEventFlags&) const = default;
};

enum class CGEventType : std::uint32_t {
  null = 0,
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  scrollWheel = 22,
  tabletPointer = 23,
  tabletProximity = 24,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
  tapDisabledByTimeout = 0xFFFFFFFE,
  tapDisabledByUserInput = 0xFFFFFFFF,
};

// The numbers have gaps (8, 9 and 13 to 21), so a range check would not do; a new enumerator must
// be added to this list too, or it is rejected.
constexpr std::optional<CGEventType> cgEventType(std::uint32_t raw) {
  switch (raw) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 10: case 11: case 12: case 22: case 23:
    case 24: case 25: case 26: case 27: case 0xFFFFFFFE: case 0xFFFFFFFF:
      return static_cast<CGEventType>(raw);
    default:
      return std::nullopt;
  }
}

enum class CGMouseButton : std::uint32_t { left = 0, right = 1, center = 2 };

constexpr std::optional<CGMouseButton> cgMouseButton(std::uint32_t raw) {
  // One comparison is enough because the buttons run from 0 to 2 without a gap.
  if (raw <= 2) return static_cast<CGMouseButton>(raw);
  return std::nullopt;
}

}  // namespace Trelvani
