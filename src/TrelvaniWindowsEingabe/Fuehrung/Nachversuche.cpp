#include "TrelvaniWindowsEingabe/Fuehrung/Nachversuche.h"

namespace TrelvaniWindowsEingabe {

Nachversuche Nachversuche::vorgabe() {
  Nachversuche n;
  n.abstaende = {0.2, 0.5, 1.0, 2.0, 5.0};
  return n;
}

std::optional<Nachversuche::Termin> Nachversuche::neueSchuld() {
  ++marke;
  gemacht = 0;
  laeuft = !abstaende.empty();
  if (!laeuft) return std::nullopt;
  return Termin{marke, 1, abstaende.front()};
}

std::optional<Nachversuche::Termin> Nachversuche::gelaufen(std::int64_t m, bool gesendet, std::int64_t offen) {
  if (!laeuft || m != marke) return std::nullopt;
  if (offen > 0 && gesendet) {
    ++gemacht;
    if (gemacht < static_cast<std::int64_t>(abstaende.size())) {
      return Termin{m, gemacht + 1, abstaende[static_cast<std::size_t>(gemacht)]};
    }
  }
  laeuft = false;
  return std::nullopt;
}

void Nachversuche::erledigt() {
  ++marke;
  laeuft = false;
}

}  // namespace TrelvaniWindowsEingabe
