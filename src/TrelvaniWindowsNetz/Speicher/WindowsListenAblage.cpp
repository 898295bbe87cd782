/*
 * Translates what the Ablagedatei functions report about the one list file into the results the
 * list storage expects, keeping no state besides the folder.
 */
#include "TrelvaniWindowsNetz/Speicher/WindowsListenAblage.h"

#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"

namespace TrelvaniWindowsNetz {

TrelvaniLeitung::AblageInhaltWert WindowsListenAblage::lies() {
  auto gelesen = Ablagedatei::lies(Ablagedatei::pfad(ordner, dateiname));
  if (auto* daten = std::get_if<Ablagedatei::Gelesen::Daten>(&gelesen)) {
    return TrelvaniLeitung::AblageInhalt::Daten{std::move(daten->bytes)};
  }
  // A read error stays apart from a missing file: code 5 becomes "read-5", while Fehlt is left for
  // a file without data or error.
  if (const auto* fehler = std::get_if<Ablagedatei::Gelesen::Lesefehler>(&gelesen)) {
    return TrelvaniLeitung::AblageInhalt::Unerreichbar{"read-" + std::to_string(fehler->code)};
  }
  return TrelvaniLeitung::AblageInhalt::Fehlt{};
}

bool WindowsListenAblage::schreibe(Trelvani::Crypto::ByteView daten) {
  return Ablagedatei::schreibe(daten, ordner, dateiname, true);
}

std::optional<bool> WindowsListenAblage::sichereUnlesbares(Trelvani::Crypto::ByteView) {
  return Ablagedatei::legeBeiseite(ordner, dateiname).has_value();
}

}  // namespace TrelvaniWindowsNetz
