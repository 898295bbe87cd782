/*
 * Turns a layout description, which says what each key types, into the reverse table, which says
 * what to press for a character. The constructor does all the work, and its order matters: direct
 * strokes enter first, cheapest first, then the dead strokes are collected, then the sequences are
 * sorted with their help and fill the remaining gaps. Since an entry is not replaced once it
 * exists, the sort order alone decides which stroke wins.
 */
#include "TrelvaniFuehrung/Tastenbelegung.h"

#include <algorithm>
#include <cstdio>

#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"
#include "TrelvaniFuehrung/Zeichenart.h"

namespace TrelvaniFuehrung {

namespace {
std::string schluessel(std::string_view zeichen) { return Trelvani::Text::nfc(zeichen); }
}  // namespace

const std::set<std::uint16_t>& Tastenbelegung::nieZiel() {
  static const std::set<std::uint16_t> s{82, 79, 80, 81, 75, 76, 77, 71, 72, 73, 83, 55, 78, 98, 96, 74, 117, 95};
  return s;
}

bool Tastenbelegung::uebertragbar(std::string_view zeichen) {
  if (zeichen.empty()) return false;
  for (char32_t c : Trelvani::Text::scalars(zeichen)) {
    // Control characters, the replacement character and the private use area are refused; one such
    // scalar rules out the whole string.
    if (c < 0x20 || c == 0x7F || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF)) return false;
  }
  return true;
}

Tastenbelegung::Tastenbelegung(std::string name, const std::vector<TastenEbene>& ebenen,
                               std::vector<Tastenfolge> folgen, std::optional<std::uint16_t> dritteEbeneTaste,
                               std::optional<std::string> dezimalzeichen, const std::set<std::uint16_t>& erlaubt)
    : name_(std::move(name)), dritteEbeneTaste_(dritteEbeneTaste), dezimalzeichen_(std::move(dezimalzeichen)) {
  const auto& nie = nieZiel();
  auto nutzbar = [&](std::uint16_t code) { return erlaubt.count(code) > 0 && nie.count(code) == 0; };

  std::vector<const TastenEbene*> kandidaten;
  for (const auto& e : ebenen) {
    if (e.tot || !uebertragbar(e.zeichen) || !nutzbar(e.code)) continue;
    // Without a third-level key these strokes could not be produced.
    if (!dritteEbeneTaste_ && e.modifier.enthaelt(EbenenModifier::dritteEbene)) continue;
    kandidaten.push_back(&e);
  }
  std::stable_sort(kandidaten.begin(), kandidaten.end(), [](const TastenEbene* a, const TastenEbene* b) {
    // Cost is 0 plain, 1 with Shift, 2 on the third level and 3 with both, so a character found
    // plain and shifted gets the plain stroke.
    if (a->modifier.kosten() != b->modifier.kosten()) return a->modifier.kosten() < b->modifier.kosten();
    return a->code < b->code;
  });
  for (const auto* e : kandidaten) rueckwaerts_.try_emplace(schluessel(e->zeichen), std::vector<Anschlag>{{e->code, e->modifier}});

  // Dead strokes are recorded even on keys outside `erlaubt`, because pressing such a key by
  // position would still be dead.
  for (const auto& e : ebenen)
    if (e.tot) tot_.insert({e.code, e.modifier});

  std::stable_sort(folgen.begin(), folgen.end(), [&](const Tastenfolge& a, const Tastenfolge& b) {
    const bool aTot = tot_.count(a.folgetaste) > 0, bTot = tot_.count(b.folgetaste) > 0;
    // A sequence whose second key is itself dead comes last, whatever its cost.
    if (aTot != bTot) return !aTot;
    const int ka = a.tottaste.modifier.kosten() + a.folgetaste.modifier.kosten();
    const int kb = b.tottaste.modifier.kosten() + b.folgetaste.modifier.kosten();
    if (ka != kb) return ka < kb;
    if (a.tottaste.code != b.tottaste.code) return a.tottaste.code < b.tottaste.code;
    return a.folgetaste.code < b.folgetaste.code;
  });
  for (const auto& f : folgen) {
    if (!uebertragbar(f.zeichen) || !nutzbar(f.tottaste.code) || !nutzbar(f.folgetaste.code)) continue;
    // Has no effect when a direct stroke already types the character.
    rueckwaerts_.try_emplace(schluessel(f.zeichen), std::vector<Anschlag>{f.tottaste, f.folgetaste});
  }

  std::map<std::uint16_t, std::string> klein, gross;
  for (const auto& e : ebenen) {
    if (e.tot) continue;
    if (e.modifier.rawValue == 0) klein[e.code] = e.zeichen;
    if (e.modifier.rawValue == EbenenModifier::umschalt) gross[e.code] = e.zeichen;
  }
  for (const auto& [code, k] : klein) {
    const auto g = gross.find(code);
    if (k.empty() || g == gross.end()) continue;
    const std::string kN = schluessel(k), gN = schluessel(g->second);
    // A key counts as a letter when Shift gives the upper case of its plain character: a/A does,
    // 1/! does not. Equal characters on both levels are excluded first.
    if (gN != kN && schluessel(Zeichenart::grossgeschrieben(k)) == gN) buchstaben_.insert(code);
  }
}

std::optional<std::vector<Anschlag>> Tastenbelegung::anschlaege(std::string_view fuer) const {
  const auto it = rueckwaerts_.find(schluessel(fuer));
  if (it == rueckwaerts_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Tastenbelegung::zeichenUeberFolgen() const {
  // The map's byte order of UTF-8 keys is the order of their scalars.
  std::vector<std::string> out;
  for (const auto& [z, a] : rueckwaerts_)
    if (a.size() >= 2) out.push_back(z);
  return out;
}

// Covers characters and their strokes only. Layouts that differ just in name, letters, dead
// strokes, third-level key or decimal character get the same value.
std::string Tastenbelegung::fingerabdruck() const {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto byte = [&h](std::uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ULL;
  };
  for (const auto& [z, anschlaege] : rueckwaerts_) {
    for (char c : z) byte(static_cast<std::uint8_t>(c));
    for (const auto& a : anschlaege) {
      byte(static_cast<std::uint8_t>(a.code & 0xFF));
      byte(static_cast<std::uint8_t>(a.code >> 8));
      byte(a.modifier.rawValue);
    }
    // Separates the entries with a byte that does not occur in UTF-8 text.
    byte(0xFF);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace TrelvaniFuehrung
