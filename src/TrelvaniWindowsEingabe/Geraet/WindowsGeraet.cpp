/*
 * Composes the text of a device failure and translates a button and its direction into SendInput
 * mouse flags and data.
 */
#include "TrelvaniWindowsEingabe/Geraet/WindowsGeraet.h"

#include <Win32.h>

namespace TrelvaniWindowsEingabe {

Geraetefehler::Geraetefehler(std::string was, std::uint32_t code, std::optional<std::int64_t> angenommen)
    : Fehlschlag(std::move(was), code), angenommen(angenommen) {
  // A count of 0 is still known and appends " angenommen=0"; only an empty optional adds nothing.
  if (angenommen) haengeAn(" angenommen=" + std::to_string(*angenommen));
}

Mausbefehl::Mausbefehl(TrelvaniFuehrung::Mausknopf knopf, bool gedrueckt) {
  using K = TrelvaniFuehrung::Mausknopf;
  switch (knopf) {
    case K::links: kennzeichen = gedrueckt ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
    case K::rechts: kennzeichen = gedrueckt ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
    case K::mitte: kennzeichen = gedrueckt ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
    // Both X buttons share the same flags, so `daten` tells them apart. The comma separates two
    // assignments: `daten` is set on press and release alike.
    case K::zurueck: kennzeichen = gedrueckt ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP, daten = XBUTTON1; break;
    case K::vor: kennzeichen = gedrueckt ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP, daten = XBUTTON2; break;
  }
}

}  // namespace TrelvaniWindowsEingabe
