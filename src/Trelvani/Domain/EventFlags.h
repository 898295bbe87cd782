#pragma once
// The modifier state of an input event: a set over 32 bits of which six are
// named. Every bit is kept as received.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "Trelvani/Compat/EventConstants.h"

namespace Trelvani {

struct EventFlags {
  std::uint32_t rawValue = 0;

  constexpr EventFlags() = default;
  constexpr explicit EventFlags(std::uint32_t raw) : rawValue(raw) {}
  constexpr EventFlags(std::initializer_list<EventFlags> members) {
    for (auto m : members) rawValue |= m.rawValue;
  }

  static const EventFlags shift, control, option, command, function, capsLock;

  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr bool contains(EventFlags m) const { return (rawValue & m.rawValue) == m.rawValue; }
  constexpr EventFlags unionWith(EventFlags o) const { return EventFlags(rawValue | o.rawValue); }
  constexpr EventFlags intersection(EventFlags o) const { return EventFlags(rawValue & o.rawValue); }
  constexpr EventFlags symmetricDifference(EventFlags o) const { return EventFlags(rawValue ^ o.rawValue); }
  constexpr EventFlags subtracting(EventFlags o) const { return EventFlags(rawValue & ~o.rawValue); }
  constexpr void insert(EventFlags m) { rawValue |= m.rawValue; }
  constexpr void remove(EventFlags m) { rawValue &= ~m.rawValue; }
  constexpr void formUnion(EventFlags m) { rawValue |= m.rawValue; }
  constexpr bool isSubset(EventFlags o) const { return (rawValue & ~o.rawValue) == 0; }
  constexpr bool isSuperset(EventFlags o) const { return o.isSubset(*this); }
  constexpr bool isDisjoint(EventFlags o) const { return (rawValue & o.rawValue) == 0; }

  // From the host platform's flags: only the six mapped masks count.
  static EventFlags fromCGFlags(CGEventFlags flags);
  CGEventFlags cgEventFlags() const;
  // "⌘+⇧+⌥+⌃+fn+⇪" in that order for the members set, "none" for none.
  std::string description() const;

  friend constexpr bool operator==(EventFlags, EventFlags) = default;
};

inline constexpr EventFlags EventFlags::shift(1u);
inline constexpr EventFlags EventFlags::control(2u);
inline constexpr EventFlags EventFlags::option(4u);
inline constexpr EventFlags EventFlags::command(8u);
inline constexpr EventFlags EventFlags::function(16u);
inline constexpr EventFlags EventFlags::capsLock(32u);

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::EventFlags> {
  std::size_t operator()(Trelvani::EventFlags f) const noexcept { return std::hash<std::uint32_t>{}(f.rawValue); }
};
