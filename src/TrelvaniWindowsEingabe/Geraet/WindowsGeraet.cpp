#include "TrelvaniWindowsEingabe/Geraet/WindowsGeraet.h"

namespace TrelvaniWindowsEingabe {

namespace {
std::string beschreibe(const std::string& aufruf, std::uint32_t code, std::optional<std::int64_t> angenommen) {
  std::string t = aufruf + " fehler=" + std::to_string(code);
  if (angenommen) t += " angenommen=" + std::to_string(*angenommen);
  return t;
}
}  // namespace

Geraetefehler::Geraetefehler(std::string aufruf, std::uint32_t code, std::optional<std::int64_t> angenommen)
    : std::runtime_error(beschreibe(aufruf, code, angenommen)),
      aufruf(std::move(aufruf)),
      code(code),
      angenommen(angenommen) {}

Mausbefehl::Mausbefehl(TrelvaniFuehrung::Mausknopf knopf, bool gedrueckt) {
  using K = TrelvaniFuehrung::Mausknopf;
  switch (knopf) {
    case K::links: kennzeichen = gedrueckt ? 0x2 : 0x4; break;
    case K::rechts: kennzeichen = gedrueckt ? 0x8 : 0x10; break;
    case K::mitte: kennzeichen = gedrueckt ? 0x20 : 0x40; break;
    case K::zurueck: kennzeichen = gedrueckt ? 0x80 : 0x100, daten = 1; break;
    case K::vor: kennzeichen = gedrueckt ? 0x80 : 0x100, daten = 2; break;
  }
}

}  // namespace TrelvaniWindowsEingabe
