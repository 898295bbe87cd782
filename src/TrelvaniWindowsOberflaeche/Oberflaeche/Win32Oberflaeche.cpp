#include "TrelvaniWindowsOberflaeche/Oberflaeche/Win32Oberflaeche.h"

#include <Win32.h>

#include <string>

#include "Trelvani/Text/Utf8.h"

namespace TrelvaniWindowsOberflaeche {

bool Win32Oberflaeche::holeLaufendesNachVorn(int versuche) {
  if (versuche < 1) versuche = 1;
  for (int versuch = 0; versuch < versuche; ++versuch) {
    if (versuch > 0) Sleep(100);
    for (HWND fenster = FindWindowExW(nullptr, nullptr, klassenname, nullptr); fenster != nullptr;
         fenster = FindWindowExW(nullptr, fenster, klassenname, nullptr)) {
      if (GetPropW(fenster, produktmarke) == nullptr) continue;
      DWORD prozess = 0;
      GetWindowThreadProcessId(fenster, &prozess);
      if (prozess != 0) AllowSetForegroundWindow(prozess);
      return PostMessageW(fenster, Nachricht::oeffnen, 0, 0) != FALSE;
    }
  }
  return false;
}

void Win32Oberflaeche::meldeAndereSitzung(const Texte& texte) {
  const std::wstring text = Trelvani::Text::wide(Texte::schlicht(texte.text(Textschluessel::andereSitzung)));
  const std::wstring titel = Trelvani::Text::wide(texte.text(Textschluessel::andereSitzungTitel));
  MessageBoxW(nullptr, text.c_str(), titel.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

Sprache Win32Oberflaeche::systemsprache() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return Sprache::en;
  return spracheAus(Trelvani::Text::utf8(name));
}

}  // namespace TrelvaniWindowsOberflaeche
