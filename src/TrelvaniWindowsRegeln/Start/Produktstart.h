#pragma once
// What "--produkt" turns on, and how explicit switches and "--autostart"
// change it.
#include <set>
#include <string>

namespace TrelvaniWindowsRegeln {

struct Produktstart {
  // When the set-up window opens at start.
  enum class Fensterwahl { nie, immer, wennUngekoppelt };

  static constexpr const char* schaltername = "produkt";

  bool oberflaeche = false;
  bool eingabeSystem = false;
  bool werbungEcht = false;
  bool aktualisierung = false;
  Fensterwahl fenster = Fensterwahl::nie;
  bool einzeln = false;
  bool autostartVomInstaller = false;

  // The flags are the on values of "--produkt", "--autostart" and
  // "--fenster"; `ausdruecklich` holds those of "eingabe", "werbung" and
  // "update-pruefung" that were given with any value.
  static Produktstart entscheide(bool produkt, bool autostart, bool fensterSchalter,
                                 const std::set<std::string>& ausdruecklich);

  bool operator==(const Produktstart&) const = default;
};

}  // namespace TrelvaniWindowsRegeln
