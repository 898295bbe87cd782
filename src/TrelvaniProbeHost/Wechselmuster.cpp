/*
 * Builds the input lists of a focus round as plain values and sends nothing itself. All events of
 * a list share the one time stamp passed in.
 */
#include "TrelvaniProbeHost/Wechselmuster.h"

namespace TrelvaniProbeHost {

using Trelvani::EventFlags;
using Trelvani::InputEvent;
using Trelvani::MouseButton;

std::vector<InputEvent> Wechselmuster::eingaben(std::uint64_t jetzt) const {
  if (sanft)
    return {InputEvent::FlagsChanged{EventFlags::control, jetzt}, InputEvent::FlagsChanged{EventFlags{}, jetzt}};
  // Each press comes before its release and the last event clears the flags, so the full list
  // leaves nothing held.
  return {
      InputEvent::KeyDown{0, EventFlags{}, std::nullopt, jetzt},
      InputEvent::KeyUp{0, EventFlags{}, std::nullopt, jetzt},
      InputEvent::MouseDown{MouseButton::left, 100, 200, jetzt},
      InputEvent::MouseUp{MouseButton::left, 100, 200, jetzt},
      InputEvent::Scroll{0, -30, jetzt},
      InputEvent::FlagsChanged{EventFlags::command, jetzt},
      InputEvent::FlagsChanged{EventFlags{}, jetzt},
  };
}

std::vector<InputEvent> Wechselmuster::halteFolge(std::uint64_t jetzt) {
  // Shift goes down first and is repeated in the key's flags; no release follows, so all three
  // stay held after this list.
  return {
      InputEvent::FlagsChanged{EventFlags::shift, jetzt},
      InputEvent::KeyDown{0, EventFlags::shift, std::nullopt, jetzt},
      InputEvent::MouseDown{MouseButton::left, 100, 200, jetzt},
  };
}

}  // namespace TrelvaniProbeHost
