#include "TrelvaniWindowsNetz/Start/Einzelstart.h"

#include <Win32.h>

#include <vector>

#include "Trelvani/Text/Utf8.h"

namespace TrelvaniWindowsNetz {
namespace {

struct Griff {
  HANDLE griff = nullptr;
  bool bestand = false;
};

Griff oeffne(const wchar_t* name) {
  Griff g;
  g.griff = CreateMutexW(nullptr, FALSE, name);
  g.bestand = g.griff != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  return g;
}

// Held until the process ends; Windows then frees the names.
std::vector<HANDLE>& griffe() {
  static std::vector<HANDLE>* liste = new std::vector<HANDLE>;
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
  const Griff g = oeffne(global);
  const Griff l = oeffne(lokal);
  if (g.bestand) {
    for (HANDLE h : {g.griff, l.griff}) {
      if (h != nullptr) CloseHandle(h);
    }
    return l.bestand ? Lage::gleicheSitzung : Lage::andereSitzung;
  }
  for (HANDLE h : {g.griff, l.griff}) {
    if (h != nullptr) griffe().push_back(h);
  }
  return Lage::frei;
}

bool Einzelstart::meldeNeustartNachUpdate(const std::string& befehlszeile) {
  const std::wstring zeile = Trelvani::Text::wide(befehlszeile);
  return RegisterApplicationRestart(zeile.c_str(), RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT) == S_OK;
}

}  // namespace TrelvaniWindowsNetz
