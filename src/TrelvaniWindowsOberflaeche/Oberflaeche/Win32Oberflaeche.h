#pragma once
// The set-up window's Windows side. Here: what the start-up needs of it
// before any window of this process exists.
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"

namespace TrelvaniWindowsOberflaeche {

class Win32Oberflaeche {
 public:
  static constexpr const wchar_t* klassenname = L"TrelvaniEinrichtung";
  // Window property (value 1) of a product-mode window.
  static constexpr const wchar_t* produktmarke = L"Trelvani.Produkt";
  struct Nachricht {
    static constexpr unsigned int oeffnen = 0x8006;  // WM_APP + 6: show the set-up window
  };

  // Looks for a running copy's product-mode set-up window, `versuche` times
  // (at least once) 100 ms apart; lets its process take the foreground and
  // posts it `Nachricht::oeffnen`. True when the post succeeded.
  static bool holeLaufendesNachVorn(int versuche);
  // Tells the user that the program already runs under another account.
  static void meldeAndereSitzung(const Texte& texte);
  // The user's language: German when the default locale name begins with "de".
  static Sprache systemsprache();
};

}  // namespace TrelvaniWindowsOberflaeche
