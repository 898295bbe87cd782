/*
 * Translates key and modifier events into ordered steps and records what those steps leave
 * pressed. unten_ holds the modifier keys in press order, gehalten_ the physical keys by host code
 * with the modifiers they went down with, and getippt_ the codes sent as Unicode. tasteUnten
 * chooses between druecke and tippe, and tasteOben uses the records to undo that choice. The
 * records change as the steps are built, so the caller has to carry out each returned list
 * completely and in order.
 */
#include "TrelvaniWindowsRegeln/Tasten/WindowsTastenfuehrung.h"

#include <algorithm>

#include "Trelvani/Text/Graphemes.h"

namespace TrelvaniWindowsRegeln {

namespace {

using M = LeitungsModifier;

bool enthaelt(const std::vector<WindowsTaste>& liste, WindowsTaste t) {
  return std::find(liste.begin(), liste.end(), t) != liste.end();
}

// UTF-8 to scalars; none for malformed text.
std::optional<std::vector<std::uint32_t>> skalare(const std::string& text) {
  std::vector<std::uint32_t> aus;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    std::uint32_t c = 0;
    if (b < 0x80) {
      n = 1, c = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2, c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3, c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4, c = b & 0x07;
    } else {
      return std::nullopt;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end is
    // malformed rather than read past the text.
    if (i + n > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
      const auto f = static_cast<unsigned char>(text[i + k]);
      if ((f & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (f & 0x3F);
    }
    // Smallest scalar for each sequence length, indexed by n: the bytes C0 80 decode to 0 with n =
    // 2, below 0x80, and are rejected as overlong.
    static constexpr std::uint32_t kleinste[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kleinste[n] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
    aus.push_back(c);
    i += n;
  }
  return aus;
}

std::vector<std::uint16_t> utf16(const std::string& text) {
  std::vector<std::uint16_t> aus;
  // Malformed text becomes a single replacement character.
  for (const auto c : skalare(text).value_or(std::vector<std::uint32_t>{0xFFFD})) {
    if (c >= 0x10000) {
      // Example: U+1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and whose lower ten
      // bits 0x200 give DE00.
      aus.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      aus.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      aus.push_back(static_cast<std::uint16_t>(c));
    }
  }
  return aus;
}

}  // namespace

// One excluded scalar disqualifies the whole text, so a space or a line end goes by its physical
// key.
bool WindowsTastenfuehrung::istText(const std::string& text) {
  const auto s = skalare(text);
  if (!s || s->empty()) return false;
  return std::none_of(s->begin(), s->end(), [](std::uint32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xF700 && c <= 0xF8FF);
  });
}

// Control and Command can both map to Ctrl, which is then listed once. Option yields Alt only
// beside one of them, and ohneAlt drops it only when Ctrl is in the result: Command with Option on
// the Windows key keeps Alt.
std::vector<WindowsTaste> WindowsTastenfuehrung::kuerzelTasten(LeitungsModifier b) const {
  std::vector<WindowsTaste> aus;
  const bool strg = b.enthaelt(M::control) || (b.enthaelt(M::kommando) && kommando == KommandoZiel::strg);
  if (strg) aus.push_back(WindowsTaste::strgLinks);
  if (b.enthaelt(M::kommando) && kommando == KommandoZiel::windowsTaste) aus.push_back(WindowsTaste::windowsLinks);
  if (b.enthaelt(M::option) && (b.enthaelt(M::control) || b.enthaelt(M::kommando)) && !(strg && strgAlt == StrgAltRegel::ohneAlt)) {
    aus.push_back(WindowsTaste::altLinks);
  }
  return aus;
}

std::vector<WindowsTaste> WindowsTastenfuehrung::alleTasten(LeitungsModifier b, bool feststellAlsUmschalt) const {
  auto aus = kuerzelTasten(b);
  if (b.enthaelt(M::umschalt) || feststellAlsUmschalt) aus.push_back(WindowsTaste::umschaltLinks);
  // Option on its own, the case kuerzelTasten leaves out; the conditions exclude each other, so
  // Alt is never listed twice.
  if (b.enthaelt(M::option) && !b.enthaelt(M::control) && !b.enthaelt(M::kommando)) aus.push_back(WindowsTaste::altLinks);
  return aus;
}

// Emits only the difference to unten_: releases first, last pressed first, then the missing keys
// in target order. From Ctrl, Shift to Ctrl, Alt this gives Shift up, Alt down, and Ctrl is not
// touched.
void WindowsTastenfuehrung::setze(const std::vector<WindowsTaste>& ziel, Schritte& aus) {
  for (auto it = unten_.rbegin(); it != unten_.rend(); ++it) {
    if (!enthaelt(ziel, *it)) aus.push_back(Eingabeschritt::taste(*it, false));
  }
  std::erase_if(unten_, [&](WindowsTaste t) { return !enthaelt(ziel, t); });
  for (const auto& t : ziel) {
    if (!enthaelt(unten_, t)) {
      aus.push_back(Eingabeschritt::taste(t, true));
      unten_.push_back(t);
    }
  }
}

void WindowsTastenfuehrung::druecke(WindowsTaste taste, std::uint16_t kVK, std::vector<WindowsTaste> modifier,
                                    Schritte& aus) {
  // Remembered so that repeats and the release use this very key and these modifiers, even if the
  // bits or settings change meanwhile.
  gehalten_[kVK] = Halt{taste, modifier};
  setze(modifier, aus);
  aus.push_back(Eingabeschritt::taste(taste, true));
}

void WindowsTastenfuehrung::tippe(const std::string& text, std::uint16_t kVK, Schritte& aus) {
  ++zaehler_.tasten;
  ++zaehler_.ueberZeichen;
  getippt_.insert(kVK);
  // tippe is reached only without Control and Command, so this target is empty and every modifier
  // still down is released before the characters.
  setze(kuerzelTasten(bits_), aus);
  const auto einheiten = utf16(text);
  // All presses come before the releases, which keeps the two halves of a surrogate pair next to
  // each other.
  for (const auto u : einheiten) aus.push_back(Eingabeschritt::zeichen(u, true));
  for (const auto u : einheiten) aus.push_back(Eingabeschritt::zeichen(u, false));
}

WindowsTastenfuehrung::Schritte WindowsTastenfuehrung::tasteUnten(std::uint16_t kVK, LeitungsModifier b,
                                                                  const std::optional<std::string>& zeichen) {
  Schritte aus;
  bits_ = b;
  // Modifiers are driven by the bits alone; pressing them here too would bypass unten_.
  if (WindowsTastentabelle::modifierCodes().count(kVK)) {
    ++zaehler_.modifierAlsTaste;
    return aus;
  }
  // A repeat of a held key presses it again with its first modifiers; it is neither decided anew
  // nor counted.
  if (const auto it = gehalten_.find(kVK); it != gehalten_.end()) {
    setze(it->second.modifier, aus);
    aus.push_back(Eingabeschritt::taste(it->second.taste, true));
    return aus;
  }
  const auto taste = WindowsTastentabelle::taste(kVK, bauart);
  // Shortcuts need the physical key, so Control or Command closes the character path.
  const bool offen = zeichenweg && !b.enthaelt(M::control) && !b.enthaelt(M::kommando);
  if (offen) {
    const auto& ziffern = WindowsTastentabelle::ziffernblockZeichen();
    // With Num Lock off the keypad's scan codes would act as navigation keys, so the digit is
    // typed instead.
    if (!numlockAn && ziffern.count(kVK)) {
      tippe(ziffern.at(kVK), kVK, aus);
      return aus;
    }
    if (zeichen && istText(*zeichen) && !WindowsTastentabelle::ziffernblock().count(kVK)) {
      if (!taste || !belegung) {
        tippe(*zeichen, kVK, aus);
        return aus;
      }
      // Normalised on both sides, so a composed é equals e with a combining accent.
      const auto gesucht = Trelvani::Text::nfc(*zeichen);
      // Shift follows the client's layout, not the host's bits, and the plain key is tried first.
      // If the host sends "@" from a key that gives "2" and a quotation mark here, neither matches
      // and "@" is typed.
      for (const bool mitUmschalt : {false, true}) {
        const auto antwort = belegung(*taste, mitUmschalt);
        if (antwort && Trelvani::Text::nfc(*antwort) == gesucht) {
          ++zaehler_.tasten;
          ++zaehler_.zeichenAnStelle;
          druecke(*taste, kVK,
                  mitUmschalt ? std::vector<WindowsTaste>{WindowsTaste::umschaltLinks} : std::vector<WindowsTaste>{},
                  aus);
          return aus;
        }
      }
      tippe(*zeichen, kVK, aus);
      return aus;
    }
  }
  if (!taste) {
    ++zaehler_.unbekannt;
    return aus;
  }
  ++zaehler_.tasten;
  // Caps Lock is imitated by Shift for letter keys only and not in shortcuts; together with a held
  // Shift it still means Shift.
  const bool feststellAlsUmschalt = b.enthaelt(M::feststell) && !b.enthaelt(M::control) && !b.enthaelt(M::kommando) &&
                                    WindowsTastentabelle::istBuchstabentaste(*taste);
  druecke(*taste, kVK, alleTasten(b, feststellAlsUmschalt), aus);
  return aus;
}

WindowsTastenfuehrung::Schritte WindowsTastenfuehrung::tasteOben(std::uint16_t kVK, LeitungsModifier b) {
  Schritte aus;
  bits_ = b;
  // Typed characters were already released in tippe, so forgetting the code is enough.
  if (getippt_.erase(kVK) == 0) {
    if (const auto it = gehalten_.find(kVK); it != gehalten_.end()) {
      aus.push_back(Eingabeschritt::taste(it->second.taste, false));
      gehalten_.erase(it);
    }
  }
  // While another key is held, its modifiers must stay down.
  if (gehalten_.empty()) angleichen(aus);
  return aus;
}

// With keys held, the target joins the current shortcut keys and the modifiers of each held key,
// so releasing Command early does not lift Ctrl under a pressed key. With none held, shortcut keys
// go down at once, while Shift and a lone Alt are kept if down but not newly pressed.
void WindowsTastenfuehrung::angleichen(Schritte& aus) {
  std::vector<WindowsTaste> ziel;
  const auto dazu = [&](WindowsTaste t) {
    if (!enthaelt(ziel, t)) ziel.push_back(t);
  };
  if (!gehalten_.empty()) {
    for (const auto& t : kuerzelTasten(bits_)) dazu(t);
    for (const auto& [code, halt] : gehalten_) {
      for (const auto& t : halt.modifier) dazu(t);
    }
  } else {
    const auto kuerzel = kuerzelTasten(bits_);
    for (const auto& t : alleTasten(bits_, false)) {
      if (enthaelt(kuerzel, t) || enthaelt(unten_, t)) dazu(t);
    }
  }
  setze(ziel, aus);
}

WindowsTastenfuehrung::Schritte WindowsTastenfuehrung::modifier(LeitungsModifier b) {
  Schritte aus;
  bits_ = b;
  angleichen(aus);
  return aus;
}

WindowsTastenfuehrung::Schritte WindowsTastenfuehrung::vorZeigerereignis(LeitungsModifier b) {
  Schritte aus;
  bits_ = b;
  // A pointer event has no key press to bring its modifiers along, so Shift and a lone Alt are
  // pressed here as well.
  setze(alleTasten(b, false), aus);
  return aus;
}

WindowsTastenfuehrung::Schritte WindowsTastenfuehrung::allesLoesen() {
  Schritte aus;
  // Keys go up before their modifiers; the counters are kept.
  for (const auto& [code, halt] : gehalten_) aus.push_back(Eingabeschritt::taste(halt.taste, false));
  for (auto it = unten_.rbegin(); it != unten_.rend(); ++it) aus.push_back(Eingabeschritt::taste(*it, false));
  gehalten_.clear();
  getippt_.clear();
  unten_.clear();
  bits_ = {};
  return aus;
}

}  // namespace TrelvaniWindowsRegeln
