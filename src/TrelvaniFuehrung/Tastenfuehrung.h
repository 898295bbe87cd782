#pragma once
// Host key events to evdev key steps. Every press takes one road: the key's
// own code with the modifiers the host's flags call for, the character
// through the local layout, a Unicode entry, or nothing (swallowed).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TrelvaniFuehrung/Tastenbelegung.h"
#include "TrelvaniFuehrung/Tastentabelle.h"

namespace TrelvaniFuehrung {

// What to do with a host character the local layout cannot type.
enum class ZeichenAusweg : std::uint8_t { stelle, auslassen, unicode };
std::optional<ZeichenAusweg> zeichenAusweg(std::string_view roh);
std::string_view text(ZeichenAusweg a);

// Key statistics; each counts presses, never releases.
struct TastenZaehler {
  std::int64_t tasten = 0;
  std::int64_t ueberZeichen = 0;
  std::int64_t andereTaste = 0;
  std::int64_t folgen = 0;
  std::int64_t ohneTaste = 0;
  std::int64_t unbekannt = 0;
  std::int64_t totDesHosts = 0;
  std::int64_t ueberUnicode = 0;
  bool operator==(const TastenZaehler&) const = default;
};

struct TastenErgebnis {
  std::vector<TastenSchritt> schritte;
  bool bekannt = false;
};

class Tastenfuehrung {
 public:
  Tastenfuehrung(TastaturBauart bauart, KommandoZuordnung kommando, std::optional<Tastenbelegung> belegung);

  TastaturBauart bauart;
  KommandoZuordnung kommando;
  std::optional<Tastenbelegung> belegung;
  bool zeichenweg = true;
  ZeichenAusweg ausweg = ZeichenAusweg::stelle;
  bool ziffernblockAlsZiffern = true;

  bool hostSchicktZeichen() const { return hostSchicktZeichen_; }
  ModifierBits bits() const { return bits_; }
  const TastenZaehler& zaehler() const { return zaehler_; }

  TastenErgebnis taste(std::uint16_t kVK, bool gedrueckt, ModifierBits modifier,
                       const std::optional<std::string>& zeichen);
  TastenErgebnis sondertaste(std::uint8_t nx, bool gedrueckt, ModifierBits modifier);
  std::vector<TastenSchritt> modifier(ModifierBits bits);
  // Before a pointer button or wheel event, so that modifier+click works.
  std::vector<TastenSchritt> vorZeigerereignis();
  void neuerHost() { hostSchicktZeichen_ = false; }
  // Forgets held state without releasing anything.
  void vergiss();

  std::vector<std::uint16_t> sofort(ModifierBits bits) const;
  std::vector<std::uint16_t> voll(ModifierBits bits, bool dritteEbene) const;
  const std::vector<std::uint16_t>& gedrueckteModifier() const { return unten_; }
  std::uint16_t dritteEbeneTaste() const;

  // Exactly one scalar of general category Lm or Sk.
  static bool istAkzent(std::string_view zeichen);

 private:
  struct Halt {
    Anschlag anschlag;
    bool ueberZeichen = false;
  };
  enum class Art { anschlaege, unicode, nichts, ueberCode, hostTot };
  struct Weg {
    Art art = Art::ueberCode;
    std::vector<Anschlag> anschlaege;
    std::vector<TastenSchritt> unicode;
  };

  std::vector<std::uint16_t> tastenFuer(EbenenModifier m) const;
  std::vector<std::uint16_t> modifierGehaltenerAnschlaege() const;
  std::vector<std::uint16_t> ruheziel() const;
  static void stelle(std::vector<std::uint16_t>& unten, const std::vector<std::uint16_t>& ziel,
                     std::vector<TastenSchritt>& out);
  void stelle(const std::vector<std::uint16_t>& ziel, std::vector<TastenSchritt>& out) { stelle(unten_, ziel, out); }
  std::pair<Weg, bool> loese(std::uint16_t kVK, const std::optional<std::string>& zeichen) const;
  bool istFremdeTottaste(std::uint16_t kVK, const Tastenbelegung& l) const;
  std::optional<std::vector<TastenSchritt>> unicodeEingabe(const std::string& zeichen, const Tastenbelegung& l) const;
  void loeseGehalten(std::uint16_t kVK, std::optional<std::uint16_t> ausser, std::vector<TastenSchritt>& out);

  bool hostSchicktZeichen_ = false;
  ModifierBits bits_;
  TastenZaehler zaehler_;
  std::vector<std::uint16_t> unten_;
  std::map<std::uint16_t, Halt> gehalten_;
  std::set<std::uint16_t> getippt_;
};

// The quiet time after a Unicode entry, so the target's input method
// finishes before the next key arrives. Waited for once.
class Tastenruhe {
 public:
  static constexpr std::uint64_t vorgabeNachlaufNs = 16'000'000;
  explicit Tastenruhe(std::uint64_t nachlaufNs = vorgabeNachlaufNs) : nachlaufNs(nachlaufNs) {}

  void eingabeBeendet(std::uint64_t jetztNs) { bisNs = nachlaufNs == 0 ? 0 : jetztNs + nachlaufNs; }
  std::uint64_t wartezeit(std::uint64_t jetztNs) {
    const std::uint64_t w = bisNs >= jetztNs ? bisNs - jetztNs : 0;
    bisNs = 0;
    return w;
  }

  std::uint64_t nachlaufNs;
  std::uint64_t bisNs = 0;
};

// The key clock: now in nanoseconds, and a wait.
struct Tastenuhr {
  std::function<std::uint64_t()> jetztNs;
  std::function<void(std::uint64_t)> warteNs;
  // Reads 0 and waits for nothing.
  static Tastenuhr keine() {
    return {[] { return std::uint64_t{0}; }, [](std::uint64_t) {}};
  }
};

}  // namespace TrelvaniFuehrung
