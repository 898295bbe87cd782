/*
 * Translates a received input packet into the Eingabe that the session plays, and converts edges
 * between the steering, the core and their number on the wire. Each function is a plain mapping
 * without state, and where no counterpart exists the optional results are empty.
 */
#include "TrelvaniLeitung/Sitzung/Nachrichten.h"

#include "Trelvani/Protocol/InputEventCodec.h"

namespace TrelvaniLeitung::Nachrichten {

using TrelvaniFuehrung::Eingabe;
using TrelvaniFuehrung::Kante;

std::optional<Eingabe> eingabe(const Trelvani::EventPacket& paket) {
  std::optional<Trelvani::InputEvent> e;
  // A reader's exception ends here, so the dispatch sees an empty result and skips the packet
  // without a drop line.
  try {
    e = Trelvani::toInputEvent(paket);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  using E = Trelvani::InputEvent;
  auto knopf = [](Trelvani::MouseButton b) { return static_cast<std::uint8_t>(b); };
  if (const auto* m = e->as<E::MouseMove>()) return Eingabe::Bewegung{m->x, m->y};
  if (const auto* m = e->as<E::MouseDown>()) return Eingabe::Maustaste{knopf(m->button), true, m->x, m->y};
  if (const auto* m = e->as<E::MouseUp>()) return Eingabe::Maustaste{knopf(m->button), false, m->x, m->y};
  if (const auto* m = e->as<E::MouseDrag>()) return Eingabe::Ziehen{knopf(m->button), m->x, m->y};
  if (const auto* m = e->as<E::Scroll>()) return Eingabe::Rollen{m->deltaX, m->deltaY};
  // Press and release share one kind and differ only in the flag, as with the mouse buttons above.
  if (const auto* m = e->as<E::KeyDown>()) return Eingabe::Taste{m->keyCode, true, m->flags.rawValue, m->character};
  if (const auto* m = e->as<E::KeyUp>()) return Eingabe::Taste{m->keyCode, false, m->flags.rawValue, m->character};
  if (const auto* m = e->as<E::FlagsChanged>()) return Eingabe::Modifier{m->flags.rawValue};
  if (const auto* m = e->as<E::SystemKey>()) {
    return Eingabe::Sondertaste{m->key, m->down, m->isRepeat, m->flags.rawValue};
  }
  return std::nullopt;
}

// The cast works by number, so Kante and Edge must keep equal values for equal sides; reordering
// one of them alone would swap edges silently.
Trelvani::Edge edge(Kante k) { return static_cast<Trelvani::Edge>(static_cast<std::uint8_t>(k)); }
Kante kante(Trelvani::Edge e) { return static_cast<Kante>(Trelvani::rawValue(e)); }
std::string_view name(Kante k) { return Trelvani::description(edge(k)); }

std::optional<Kante> kante(std::uint8_t leitung) {
  // The range check comes before the cast: 3 is still converted, 4 gives nothing.
  if (leitung > 3) return std::nullopt;
  return static_cast<Kante>(leitung);
}

}  // namespace TrelvaniLeitung::Nachrichten
