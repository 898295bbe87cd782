// The client's side of the input service (Eingabedienst): what the client
// gives it at start, and its stops in the chain. Main thread.
#include "Trelvani/Runtime/IfAlive.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"

namespace TrelvaniWindowsNetz {

using Trelvani::ifAlive;
using Trelvani::ifAliveOr;

void WindowsClientProzess::baueEingabe() {
  using C = WindowsClientProzess;
  const auto schwach = weak_from_this();
  Eingabedienst::Haken haken;
  haken.sitzung =
      ifAliveOr(schwach, std::shared_ptr<TrelvaniLeitung::ClientSitzung>(), [](C& c) { return c.sitzung(); });
  haken.endet = ifAliveOr(schwach, true, [](C& c) { return c.endet_; });
  haken.beende = ifAlive(schwach, [](C& c, const Endanlass& grund) { c.beende(grund); });
  if (oberflaeche_) {
    haken.fensterFokus = ifAlive(schwach, [](C& c, bool hatFokus) {
      if (c.oberflaeche_) c.oberflaeche_->fokus(hatFokus);
    });
    haken.fensterAbschirmung =
        ifAlive(schwach, [](C& c, std::optional<Desktopanschluss::Abschirmgrund> grund) {
          if (c.oberflaeche_) c.oberflaeche_->abschirmung(grund);
        });
  }
  for (auto& halt : eingabe_->starte(std::move(haken))) haltekette_.nimm(std::move(halt));
}

}  // namespace TrelvaniWindowsNetz
