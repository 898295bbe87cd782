/*
 * Derives the start settings from the switches; without the product switch the explicit ones are
 * ignored and the remaining fields keep their defaults.
 */
#include "TrelvaniWindowsRegeln/Start/Produktstart.h"

namespace TrelvaniWindowsRegeln {

Produktstart Produktstart::entscheide(bool produkt, bool autostart, bool fensterSchalter,
                                      const std::set<std::string>& ausdruecklich) {
  Produktstart p;
  if (!produkt) {
    p.oberflaeche = autostart;
    p.fenster = fensterSchalter ? Fensterwahl::immer : Fensterwahl::nie;
    return p;
  }
  p.oberflaeche = true;
  // An explicitly given switch leaves its field false here, whatever its value.
  p.eingabeSystem = ausdruecklich.count("eingabe") == 0;
  p.werbungEcht = ausdruecklich.count("werbung") == 0;
  p.aktualisierung = ausdruecklich.count("update-pruefung") == 0;
  // The window switch outranks autostart.
  p.fenster = fensterSchalter ? Fensterwahl::immer : autostart ? Fensterwahl::wennUngekoppelt : Fensterwahl::immer;
  p.einzeln = true;
  p.autostartVomInstaller = true;
  return p;
}

}  // namespace TrelvaniWindowsRegeln
