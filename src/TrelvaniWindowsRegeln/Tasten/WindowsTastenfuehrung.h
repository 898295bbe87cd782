#pragma once
// Turns the host's key events into Windows key steps: the physical key by
// scan code (shortcuts, keys without text, characters the client's layout
// gives on the same key) or the character itself by Unicode, with the
// Windows modifier keys each step needs. Remembers what it pressed so that
// every press gets one release and everything can be released at once. A
// plain value without I/O, used on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "TrelvaniFuehrung/ModifierBits.h"
#include "TrelvaniWindowsRegeln/Tasten/KommandoZiel.h"
#include "TrelvaniWindowsRegeln/Tasten/WindowsTaste.h"

namespace TrelvaniWindowsRegeln {

// The host's modifier bits as they come on the wire.
using LeitungsModifier = TrelvaniFuehrung::ModifierBits;

// Whether Option together with a Ctrl shortcut also presses Alt.
enum class StrgAltRegel { durchreichen, ohneAlt };

// One step for the injecting device.
struct Eingabeschritt {
  struct Taste {  // press or release a key by scan code
    WindowsTaste taste;
    bool gedrueckt = false;
    bool operator==(const Taste&) const = default;
  };
  struct Zeichen {  // press or release one UTF-16 unit by Unicode injection
    std::uint16_t einheit = 0;
    bool gedrueckt = false;
    bool operator==(const Zeichen&) const = default;
  };
  std::variant<Taste, Zeichen> wert;

  static Eingabeschritt taste(WindowsTaste t, bool gedrueckt) { return {Taste{t, gedrueckt}}; }
  static Eingabeschritt zeichen(std::uint16_t u, bool gedrueckt) { return {Zeichen{u, gedrueckt}}; }
  bool operator==(const Eingabeschritt&) const = default;
};

struct WindowsTastenZaehler {
  std::int64_t tasten = 0;            // key-downs that produced a key or characters
  std::int64_t ueberZeichen = 0;      // typed as Unicode characters
  std::int64_t zeichenAnStelle = 0;   // the character came from the client layout's own key
  std::int64_t unbekannt = 0;         // no Windows key for the host code
  std::int64_t modifierAlsTaste = 0;  // modifier codes as keys, dropped
  bool operator==(const WindowsTastenZaehler&) const = default;
};

class WindowsTastenfuehrung {
 public:
  using Schritte = std::vector<Eingabeschritt>;
  // The client layout's character for a key, with or without Shift.
  using Belegung = std::function<std::optional<std::string>(WindowsTaste, bool mitUmschalt)>;

  WindowsTastenfuehrung(TastaturBauart bauart, KommandoZiel kommando) : bauart(bauart), kommando(kommando) {}

  TastaturBauart bauart;
  KommandoZiel kommando;
  StrgAltRegel strgAlt = StrgAltRegel::durchreichen;
  bool zeichenweg = true;
  bool numlockAn = true;
  Belegung belegung;

  Schritte tasteUnten(std::uint16_t kVK, LeitungsModifier bits, const std::optional<std::string>& zeichen);
  Schritte tasteOben(std::uint16_t kVK, LeitungsModifier bits);
  Schritte modifier(LeitungsModifier bits);
  // Presses the modifiers `bits` call for before a pointer button, drag or wheel.
  Schritte vorZeigerereignis(LeitungsModifier bits);
  // Releases everything held and forgets it.
  Schritte allesLoesen();

  bool etwasUnten() const { return !unten_.empty() || !gehalten_.empty(); }
  std::vector<WindowsTaste> kuerzelTasten(LeitungsModifier bits) const;
  std::vector<WindowsTaste> alleTasten(LeitungsModifier bits, bool feststellAlsUmschalt) const;
  // Not empty and free of controls, the space and U+F700-U+F8FF.
  static bool istText(const std::string& text);

  LeitungsModifier bits() const { return bits_; }
  const WindowsTastenZaehler& zaehler() const { return zaehler_; }
  const std::vector<WindowsTaste>& unten() const { return unten_; }

 private:
  struct Halt {
    WindowsTaste taste;
    std::vector<WindowsTaste> modifier;
  };

  void setze(const std::vector<WindowsTaste>& ziel, Schritte& aus);
  void druecke(WindowsTaste taste, std::uint16_t kVK, std::vector<WindowsTaste> modifier, Schritte& aus);
  void tippe(const std::string& text, std::uint16_t kVK, Schritte& aus);
  void angleichen(Schritte& aus);

  LeitungsModifier bits_;
  WindowsTastenZaehler zaehler_;
  std::vector<WindowsTaste> unten_;
  std::map<std::uint16_t, Halt> gehalten_;
  std::set<std::uint16_t> getippt_;
};

}  // namespace TrelvaniWindowsRegeln
