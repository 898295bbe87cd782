/*
 * Translates each host key event into an ordered list of local presses and releases. A press
 * stores the host's modifiers, lets loese choose between the character's own strokes, a Unicode
 * entry, the plain key code or nothing, and then aligns the held modifiers before the key itself.
 * unten_ lists the modifiers that are down, gehalten_ the code each host key holds, and getippt_
 * the host keys whose strokes were already completed. A release is answered from these records, so
 * it undoes what was really pressed even if modifiers or layout have changed since. The caller
 * must inject the steps completely and in order.
 */
#include "TrelvaniFuehrung/Tastenfuehrung.h"

#include <algorithm>
#include <cstdio>

#include "Trelvani/Text/Unicode.h"
#include "TrelvaniFuehrung/Evdev.h"
#include "TrelvaniFuehrung/Zeichenart.h"


namespace TrelvaniFuehrung {

namespace {

constexpr std::uint16_t strg = Taste::LEFTCTRL, umsch = Taste::LEFTSHIFT, alt = Taste::LEFTALT,
                        leer = Taste::SPACE, altGr = Taste::RIGHTALT, meta = Taste::LEFTMETA;

bool hat(const std::vector<std::uint16_t>& v, std::uint16_t c) { return std::find(v.begin(), v.end(), c) != v.end(); }

std::vector<std::uint16_t> vereint(std::vector<std::uint16_t> a, const std::vector<std::uint16_t>& b) {
  for (auto c : b)
    if (!hat(a, c)) a.push_back(c);
  return a;
}

void drueckeUndLos(std::uint16_t code, std::vector<TastenSchritt>& out) {
  out.push_back({code, true});
  out.push_back({code, false});
}


}  // namespace

// Exact, case-sensitive inverse of text(); unknown words give an empty result, so the caller picks
// the default.
std::optional<ZeichenAusweg> zeichenAusweg(std::string_view roh) {
  if (roh == "stelle") return ZeichenAusweg::stelle;
  if (roh == "auslassen") return ZeichenAusweg::auslassen;
  if (roh == "unicode") return ZeichenAusweg::unicode;
  return std::nullopt;
}

std::string_view text(ZeichenAusweg a) {
  switch (a) {
    case ZeichenAusweg::stelle: return "stelle";
    case ZeichenAusweg::auslassen: return "auslassen";
    case ZeichenAusweg::unicode: return "unicode";
  }
  // Reached only by a value outside the enumerators.
  return "stelle";
}

Tastenfuehrung::Tastenfuehrung(TastaturBauart bauart, KommandoZuordnung kommando,
                               std::optional<Tastenbelegung> belegung)
    : bauart(bauart), kommando(kommando), belegung(std::move(belegung)) {}

bool Tastenfuehrung::istAkzent(std::string_view zeichen) {
  const auto s = Trelvani::Text::scalars(zeichen);
  return s.size() == 1 && Zeichenart::istModifierzeichen(s[0]);
}

// RIGHTALT stands in both when there is no layout and when the layout names no third-level key;
// taste removes it again in the second case.
std::uint16_t Tastenfuehrung::dritteEbeneTaste() const {
  if (belegung && belegung->dritteEbeneTaste()) return *belegung->dritteEbeneTaste();
  return altGr;
}

// The modifiers that can go down at once because they belong to a command. Shift and a lone Option
// are left out, since they may only select a character and the local stroke can need others. Under
// the strg mapping Control and Command both become LEFTCTRL, so Command+Option gives LEFTCTRL and
// LEFTALT, while Option alone gives nothing. loese takes a non-empty result as the sign of a
// shortcut.
std::vector<std::uint16_t> Tastenfuehrung::sofort(ModifierBits b) const {
  std::vector<std::uint16_t> l;
  if (kommando == KommandoZuordnung::strg) {
    if (b.enthaelt(ModifierBits::control) || b.enthaelt(ModifierBits::kommando)) {
      l.push_back(strg);
      if (b.enthaelt(ModifierBits::option)) l.push_back(alt);
    }
    return l;
  }
  if (b.enthaelt(ModifierBits::control)) l.push_back(strg);
  if (b.enthaelt(ModifierBits::kommando)) l.push_back(meta);
  if (!l.empty() && b.enthaelt(ModifierBits::option)) l.push_back(alt);
  return l;
}

std::vector<std::uint16_t> Tastenfuehrung::voll(ModifierBits b, bool dritteEbene) const {
  auto l = sofort(b);
  if (b.enthaelt(ModifierBits::umschalt)) l.push_back(umsch);
  // Option is skipped if the command part already brought it in as LEFTALT.
  if (b.enthaelt(ModifierBits::option) && !hat(l, alt)) l.push_back(dritteEbene ? dritteEbeneTaste() : alt);
  return l;
}

std::vector<std::uint16_t> Tastenfuehrung::tastenFuer(EbenenModifier m) const {
  std::vector<std::uint16_t> l;
  if (m.enthaelt(EbenenModifier::umschalt)) l.push_back(umsch);
  if (m.enthaelt(EbenenModifier::dritteEbene)) l.push_back(dritteEbeneTaste());
  return l;
}

// Keys held through their character need their level's modifiers for as long as they are down, or
// a repeating key would change its character.
std::vector<std::uint16_t> Tastenfuehrung::modifierGehaltenerAnschlaege() const {
  std::set<std::uint16_t> s;
  for (const auto& [kVK, h] : gehalten_)
    if (h.ueberZeichen)
      for (auto c : tastenFuer(h.anschlag.modifier)) s.insert(c);
  return {s.begin(), s.end()};
}

// The modifiers to keep down between keys. Shift and Option stay if they are already down and the
// host still holds them, but are not newly pressed on their account: Shift alone produces no step.
// Both readings of Option are checked, because it may be down as LEFTALT or as the third-level
// key.
std::vector<std::uint16_t> Tastenfuehrung::ruheziel() const {
  const auto a = voll(bits_, false), b = voll(bits_, true);
  auto l = sofort(bits_);
  for (auto c : unten_)
    if ((hat(a, c) || hat(b, c)) && !hat(l, c)) l.push_back(c);
  return vereint(std::move(l), modifierGehaltenerAnschlaege());
}

// Moves from one set of held modifiers to another with the fewest steps. Releases come first, last
// pressed first, so old and new modifiers do not mix. Going from LEFTCTRL, LEFTSHIFT to LEFTSHIFT,
// LEFTALT releases LEFTCTRL and presses LEFTALT; LEFTSHIFT is not touched.
void Tastenfuehrung::stelle(std::vector<std::uint16_t>& unten, const std::vector<std::uint16_t>& ziel,
                            std::vector<TastenSchritt>& out) {
  std::vector<std::uint16_t> behalten;
  for (auto it = unten.rbegin(); it != unten.rend(); ++it)
    if (!hat(ziel, *it)) out.push_back({*it, false});
  for (auto c : unten)
    if (hat(ziel, c)) behalten.push_back(c);
  // `ziel` must be free of duplicates: the test looks at the old list, so a repeated code would be
  // pressed twice.
  for (auto c : ziel) {
    if (!hat(unten, c)) {
      out.push_back({c, true});
      behalten.push_back(c);
    }
  }
  unten = std::move(behalten);
}

bool Tastenfuehrung::istFremdeTottaste(std::uint16_t kVK, const Tastenbelegung& l) const {
  // A missing character only hints at a dead key once the host has shown that it sends characters
  // at all.
  if (!zeichenweg || !hostSchicktZeichen_) return false;
  if (bits_.enthaelt(ModifierBits::control) || bits_.enthaelt(ModifierBits::kommando)) return false;
  if (Tastentabelle::ziffernblock().count(kVK)) return false;
  const auto e = Tastentabelle::evdev(kVK, bauart);
  if (!e || !Tastentabelle::zeichentasten().count(*e)) return false;
  std::uint8_t m = 0;
  if (bits_.enthaelt(ModifierBits::umschalt)) m |= EbenenModifier::umschalt;
  if (bits_.enthaelt(ModifierBits::option)) m |= EbenenModifier::dritteEbene;
  // If the local stroke is dead as well, playing the key by its code is right and the key is not
  // foreign.
  return !l.istTottaste({*e, EbenenModifier(m)});
}

// Builds Ctrl+Shift+U, the scalar's hexadecimal digits and a space; the euro sign becomes 20ac.
// Fails for more than one scalar, or if u or a needed digit has no single stroke in the layout.
std::optional<std::vector<TastenSchritt>> Tastenfuehrung::unicodeEingabe(const std::string& zeichen,
                                                                       const Tastenbelegung& l) const {
  const auto s = Trelvani::Text::scalars(zeichen);
  if (s.size() != 1) return std::nullopt;
  const auto u = l.anschlaege("u");
  if (!u || u->size() != 1) return std::nullopt;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(s[0]));
  std::vector<Anschlag> ziffern;
  for (const char* p = hex; *p; ++p) {
    const auto a = l.anschlaege(std::string(1, *p));
    if (!a || a->size() != 1) return std::nullopt;
    ziffern.push_back(a->front());
  }
  std::vector<TastenSchritt> out;
  // Works on a copy, because this method only plans the steps. They end with no modifier down, and
  // taste clears unten_ to match.
  auto unten = unten_;
  stelle(unten, {strg, umsch}, out);
  drueckeUndLos(u->front().code, out);
  for (const auto& z : ziffern) {
    // For the first digit this also releases Ctrl and Shift, unless its level needs Shift.
    stelle(unten, tastenFuer(z.modifier), out);
    drueckeUndLos(z.code, out);
  }
  stelle(unten, {}, out);
  drueckeUndLos(leer, out);
  return out;
}

// Chooses how a press is played, reading bits_ and therefore running after taste has stored it.
// The second value is true when the layout has no stroke for the character, which taste counts
// even if the key is then played by its code.
std::pair<Tastenfuehrung::Weg, bool> Tastenfuehrung::loese(std::uint16_t kVK,
                                                           const std::optional<std::string>& zeichen) const {
  if (!belegung) return {{Art::ueberCode}, false};
  const Tastenbelegung& l = *belegung;
  std::string z;
  bool vomZiffernblock = false;
  if (Tastentabelle::ziffernblock().count(kVK)) {
    if (!ziffernblockAlsZiffern) return {{Art::ueberCode}, false};
    const auto& zz = Tastentabelle::ziffernblockZeichen();
    if (auto it = zz.find(kVK); it != zz.end()) {
      z = it->second;
    } else if (kVK == 0x41 && l.dezimalzeichen()) {
      z = *l.dezimalzeichen();
    }
    if (z.empty()) return {{Art::ueberCode}, false};
    vomZiffernblock = true;
  } else if (zeichenweg && zeichen && !zeichen->empty()) {
    z = *zeichen;
  } else {
    return {{istFremdeTottaste(kVK, l) ? Art::hostTot : Art::ueberCode}, false};
  }

  const bool mitSofort = !sofort(bits_).empty();
  if (auto a = l.anschlaege(z)) {
    // A sequence cannot be combined with command modifiers, so a shortcut accepts only a single
    // stroke and otherwise falls back to the key code.
    if (a->size() == 1 || !mitSofort) return {{Art::anschlaege, std::move(*a)}, false};
    return {{Art::ueberCode}, false};
  }
  // Not counted as missing, because the keypad key itself remains usable.
  if (vomZiffernblock) return {{Art::ueberCode}, false};
  if (mitSofort) return {{Art::ueberCode}, true};
  if (ausweg == ZeichenAusweg::auslassen) return {{Art::nichts}, true};
  // If the entry cannot be built, the handling continues as for playing by position.
  if (ausweg == ZeichenAusweg::unicode) {
    if (auto u = unicodeEingabe(z, l)) return {{Art::unicode, {}, std::move(*u)}, true};
  }
  if (istAkzent(z)) return {{Art::nichts}, true};
  const auto e = Tastentabelle::evdev(kVK, bauart);
  if (!e) return {{Art::ueberCode}, true};
  std::uint8_t m = 0;
  if (bits_.enthaelt(ModifierBits::umschalt)) m |= EbenenModifier::umschalt;
  if (bits_.enthaelt(ModifierBits::option) && l.dritteEbeneTaste()) m |= EbenenModifier::dritteEbene;
  // By position this would hit a local dead key, which would alter the next character, so nothing
  // is played.
  if (l.istTottaste({*e, EbenenModifier(m)})) return {{Art::nichts}, true};
  return {{Art::ueberCode}, true};
}

// Drops the held entry of kVK and releases its code, unless it holds `ausser`.
void Tastenfuehrung::loeseGehalten(std::uint16_t kVK, std::optional<std::uint16_t> ausser,
                                   std::vector<TastenSchritt>& out) {
  const auto it = gehalten_.find(kVK);
  if (it == gehalten_.end()) return;
  const std::uint16_t code = it->second.anschlag.code;
  // When the same code is about to be pressed again it stays down, so a repeated host press
  // becomes another press step without a release between.
  if (ausser && *ausser == code) return;
  gehalten_.erase(it);
  out.push_back({code, false});
}

TastenErgebnis Tastenfuehrung::taste(std::uint16_t kVK, bool gedrueckt, ModifierBits modifier,
                                     const std::optional<std::string>& zeichen) {
  // Stored before anything else, because the choice of strokes and modifiers below reads it.
  bits_ = modifier;
  if (zeichen && !zeichen->empty()) hostSchicktZeichen_ = true;
  TastenErgebnis r;
  auto& out = r.schritte;
  const auto e = Tastentabelle::evdev(kVK, bauart);

  if (!gedrueckt) {
    // The strokes were completed at the press, so only the modifiers need aligning.
    if (getippt_.erase(kVK)) {
      stelle(ruheziel(), out);
      r.bekannt = true;
    } else if (auto it = gehalten_.find(kVK); it != gehalten_.end()) {
      out.push_back({it->second.anschlag.code, false});
      // Must come before the alignment, or the modifiers of this stroke would still count as
      // needed.
      gehalten_.erase(it);
      stelle(ruheziel(), out);
      r.bekannt = true;
    } else if (!e) {
      stelle(ruheziel(), out);
      r.bekannt = false;
    } else {
      // No record exists, for instance after vergiss. The release is still sent, unless another
      // host key holds the same local code.
      const bool andererHaelt = std::any_of(gehalten_.begin(), gehalten_.end(),
                                            [&](const auto& g) { return g.second.anschlag.code == *e; });
      if (!andererHaelt) out.push_back({*e, false});
      stelle(ruheziel(), out);
      r.bekannt = true;
    }
    return r;
  }

  ++zaehler_.tasten;
  getippt_.erase(kVK);
  auto [weg, zeichenFehlt] = loese(kVK, zeichen);
  if (zeichenFehlt) ++zaehler_.ohneTaste;

  switch (weg.art) {
    case Art::anschlaege: {
      const auto& s = weg.anschlaege;
      if (s.empty()) {
        r.bekannt = true;
        return r;
      }
      ++zaehler_.ueberZeichen;
      if (!(s.size() == 1 && e && s.front().code == *e)) {
        ++zaehler_.andereTaste;
        if (s.size() >= 2) ++zaehler_.folgen;
      }
      if (s.size() == 1) {
        const Anschlag a = s.front();
        loeseGehalten(kVK, a.code, out);
        // Takes the level from the local stroke, not from the host's Shift: a slash typed with
        // Shift on the host goes out without LEFTSHIFT if the local key types it plain.
        stelle(vereint(sofort(bits_), tastenFuer(a.modifier)), out);
        out.push_back({a.code, true});
        gehalten_[kVK] = Halt{a, true};
      } else {
        loeseGehalten(kVK, std::nullopt, out);
        for (const auto& a : s) {
          // Command modifiers can be left out, because loese returns several strokes only when
          // none are active.
          stelle(tastenFuer(a.modifier), out);
          drueckeUndLos(a.code, out);
        }
        stelle(ruheziel(), out);
        getippt_.insert(kVK);
      }
      r.bekannt = true;
      return r;
    }
    case Art::unicode:
      ++zaehler_.ueberZeichen;
      ++zaehler_.andereTaste;
      ++zaehler_.ueberUnicode;
      loeseGehalten(kVK, std::nullopt, out);
      out.insert(out.end(), weg.unicode.begin(), weg.unicode.end());
      unten_.clear();
      r.bekannt = true;
      return r;
    case Art::hostTot:
      ++zaehler_.totDesHosts;
      [[fallthrough]];
    case Art::nichts:
      // Nothing is typed, but a code this key still holds from an earlier press is released.
      loeseGehalten(kVK, std::nullopt, out);
      stelle(ruheziel(), out);
      r.bekannt = true;
      return r;
    case Art::ueberCode:
      break;
  }

  if (!e) {
    ++zaehler_.unbekannt;
    stelle(ruheziel(), out);
    r.bekannt = false;
    return r;
  }
  loeseGehalten(kVK, *e, out);
  const bool ohneBefehl = !bits_.enthaelt(ModifierBits::kommando) && !bits_.enthaelt(ModifierBits::control);
  // Option selects the third level only on character keys and without Control or Command;
  // elsewhere it is LEFTALT.
  const bool dritteEbene =
      ohneBefehl && bits_.enthaelt(ModifierBits::option) && Tastentabelle::zeichentasten().count(*e) > 0;
  auto ziel = voll(bits_, dritteEbene);
  // The layout has no third level, so the substituted RIGHTALT is taken out and Option has no
  // effect here.
  if (dritteEbene && belegung && !belegung->dritteEbeneTaste())
    ziel.erase(std::remove(ziel.begin(), ziel.end(), altGr), ziel.end());
  const bool buchstabe =
      belegung ? belegung->istBuchstabe(*e) : Tastentabelle::buchstabentasten().count(*e) > 0;
  // The host's Caps Lock is reproduced with Shift, on letters only, so digits stay digits. With
  // Shift held as well, the letter remains upper case.
  if (bits_.enthaelt(ModifierBits::feststell) && ohneBefehl && buchstabe && !hat(ziel, umsch)) ziel.push_back(umsch);
  stelle(ziel, out);
  out.push_back({*e, true});
  // Marked as played by code, so its modifiers follow the host and are not kept down for this key.
  gehalten_[kVK] = Halt{{*e, EbenenModifier()}, false};
  r.bekannt = true;
  return r;
}

TastenErgebnis Tastenfuehrung::sondertaste(std::uint8_t nx, bool gedrueckt, ModifierBits modifier) {
  bits_ = modifier;
  TastenErgebnis r;
  const auto c = Sondertasten::evdev(nx);
  if (!c) {
    stelle(ruheziel(), r.schritte);
    return r;
  }
  if (gedrueckt) {
    // Uses the full modifiers, because a special key has no character level that could decide
    // about Shift or Option. The key is not recorded in gehalten_, so its release relies on the
    // same `nx`.
    stelle(vereint(voll(bits_, false), modifierGehaltenerAnschlaege()), r.schritte);
    r.schritte.push_back({*c, true});
  } else {
    r.schritte.push_back({*c, false});
    stelle(ruheziel(), r.schritte);
  }
  r.bekannt = true;
  return r;
}

std::vector<TastenSchritt> Tastenfuehrung::modifier(ModifierBits b) {
  bits_ = b;
  std::vector<TastenSchritt> out;
  stelle(ruheziel(), out);
  return out;
}

// Presses what ruheziel holds back: with only Shift down on the host, LEFTSHIFT goes down here,
// just before the click or scroll.
std::vector<TastenSchritt> Tastenfuehrung::vorZeigerereignis() {
  std::vector<TastenSchritt> out;
  stelle(vereint(voll(bits_, false), modifierGehaltenerAnschlaege()), out);
  return out;
}

// Clears the records without producing releases, so keys still down on the device must be released
// by other means. The counters and the knowledge that the host sends characters are kept.
void Tastenfuehrung::vergiss() {
  bits_ = ModifierBits();
  unten_.clear();
  gehalten_.clear();
  getippt_.clear();
}

}  // namespace TrelvaniFuehrung
