/*
 * Asks the variant for a session's reason first; what is not one is a verdict, which turns into
 * text.
 */
#include "TrelvaniLeitung/Verbindung/Leitungsende.h"

namespace TrelvaniLeitung {

std::optional<Leitungsende::Urteil> Leitungsende::urteil() const {
  if (const auto* u = std::get_if<Urteil>(&wert_)) return *u;
  return std::nullopt;
}

Sitzungsende Leitungsende::alsSitzungsende() const {
  if (const auto* s = sitzung()) return *s;
  // A bulk verdict keeps its word but loses its type: `urteil()` can no longer recover it.
  return {Endgrund::fremd, text()};
}

bool Leitungsende::programmende() const {
  const auto* s = sitzung();
  return s && s->grund == Endgrund::programmende;
}

std::string Leitungsende::text() const {
  if (const auto* s = sitzung()) return s->text();
  return "second-" + std::string(Trelvani::code(std::get<Urteil>(wert_)));
}

}  // namespace TrelvaniLeitung
