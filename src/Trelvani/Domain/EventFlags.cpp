#include "Trelvani/Domain/EventFlags.h"

namespace Trelvani {

namespace {
struct Mapping {
  EventFlags member;
  std::uint64_t mask;
};
constexpr Mapping kMappings[] = {
    {EventFlags::shift, CGEventFlags::maskShift},          {EventFlags::control, CGEventFlags::maskControl},
    {EventFlags::option, CGEventFlags::maskAlternate},     {EventFlags::command, CGEventFlags::maskCommand},
    {EventFlags::function, CGEventFlags::maskSecondaryFn}, {EventFlags::capsLock, CGEventFlags::maskAlphaShift},
};
}  // namespace

EventFlags EventFlags::fromCGFlags(CGEventFlags flags) {
  EventFlags result;
  for (const auto& m : kMappings)
    if (flags.contains(m.mask)) result.insert(m.member);
  return result;
}

CGEventFlags EventFlags::cgEventFlags() const {
  CGEventFlags result;
  for (const auto& m : kMappings)
    if (contains(m.member)) result.insert(m.mask);
  return result;
}

std::string EventFlags::description() const {
  struct Symbol {
    EventFlags member;
    const char* text;
  };
  static constexpr Symbol kSymbols[] = {
      {command, "\u2318"}, {shift, "\u21E7"}, {option, "\u2325"}, {control, "\u2303"}, {function, "fn"}, {capsLock, "\u21EA"},
  };
  std::string out;
  for (const auto& s : kSymbols) {
    if (!contains(s.member)) continue;
    if (!out.empty()) out += '+';
    out += s.text;
  }
  return out.empty() ? "none" : out;
}

}  // namespace Trelvani
