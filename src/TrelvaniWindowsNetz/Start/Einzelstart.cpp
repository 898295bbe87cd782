/*
 * Opens two named mutexes and works out, from which of them already existed, whether another
 * client runs and in which session. The handles of a first start go into a list that lives as long
 * as the process, which keeps the names taken.
 */
#include "TrelvaniWindowsNetz/Start/Einzelstart.h"

#include <Win32.h>
#include <Win32Halter.h>

#include <vector>

#include "Trelvani/Text/Utf8.h"

namespace TrelvaniWindowsNetz {
namespace {

struct Griff {
  Win32Halter::Griff griff;
  bool bestand = false;
};

Griff oeffne(const wchar_t* name) {
  Griff g;
  g.griff.setze(CreateMutexW(nullptr, FALSE, name));
  // CreateMutexW also succeeds on an existing name, so only the last error tells the cases apart;
  // read it before another Win32 call replaces it.
  g.bestand = g.griff && GetLastError() == ERROR_ALREADY_EXISTS;
  return g;
}

// Held until the process ends (never destroyed); Windows then frees the names.
std::vector<Win32Halter::Griff>& griffe() {
  static auto* liste = new std::vector<Win32Halter::Griff>;
  return *liste;
}

}  // namespace

std::string Einzelstart::text(Lage lage) {
  switch (lage) {
    case Lage::frei: return "frei";
    case Lage::gleicheSitzung: return "same-session";
    case Lage::andereSitzung: return "other-session";
  }
  return "frei";
}

Einzelstart::Lage Einzelstart::sichere() {
  Griff g = oeffne(global);
  Griff l = oeffne(lokal);
  if (g.bestand) return l.bestand ? Lage::gleicheSitzung : Lage::andereSitzung;
  for (Griff* offen : {&g, &l}) {
    if (offen->griff) griffe().push_back(std::move(offen->griff));
  }
  return Lage::frei;
}

bool Einzelstart::meldeNeustartNachUpdate(const std::string& befehlszeile) {
  const std::wstring zeile = Trelvani::Text::wide(befehlszeile);
  return RegisterApplicationRestart(zeile.c_str(), RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT) == S_OK;
}

}  // namespace TrelvaniWindowsNetz
