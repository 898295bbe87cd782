/*
 * Turns a list of clipboard formats into one verdict by a fixed ladder of checks, where the first
 * match decides. Registered names are looked up first, lower-cased on both sides, and the standard
 * format numbers after them. A marker therefore outranks content: a list with Unicode text and an
 * exclusion marker is confidential. Nothing is kept between calls.
 */
#include "TrelvaniWindowsRegeln/Zwischenablage/Ablageformate.h"

#include <map>
#include <set>

#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsRegeln::Ablageformate {

namespace {

std::string klein(std::string_view s) { return Trelvani::Text::lowercased(s); }

}  // namespace

bool mitWert(std::string_view name) {
  const auto k = klein(name);
  return k == klein(verlauf) || k == klein(wolke);
}

Urteil urteil(const std::vector<Format>& formate) {
  if (formate.empty()) return {Urteil::Leer{}};
  // The pointers refer into `formate`, which outlives this local map.
  std::map<std::string, const Format*> benannt;
  for (const auto& f : formate) {
    if (f.name) benannt.emplace(klein(*f.name), &f);  // the first of a name counts
  }
  const auto finde = [&](std::string_view name) -> const Format* {
    const auto it = benannt.find(klein(name));
    return it == benannt.end() ? nullptr : it->second;
  };
  if (finde(eigeneMarke)) return {Urteil::Eigen{}};
  if (finde(ausschluss)) return {Urteil::Vertraulich{"exclude"}};
  if (finde(betrachterIgnoriert)) return {Urteil::Vertraulich{"viewer-ignore"}};
  // A missing value also differs from 1, so the format counts as a refusal unless it carries
  // exactly 1.
  if (const auto* f = finde(verlauf); f && f->wert != 1u) return {Urteil::Vertraulich{"no-history"}};
  if (const auto* f = finde(wolke); f && f->wert != 1u) return {Urteil::Vertraulich{"no-cloud"}};
  std::set<std::uint32_t> nummern;
  for (const auto& f : formate) nummern.insert(f.nummer);
  const auto hat = [&](std::uint32_t n) { return nummern.count(n) > 0; };
  // Files come before text, and text before images: 15 with 13 gives "files", 13 with 2 gives
  // text.
  if (hat(Standard::dateien)) return {Urteil::OhneText{"files"}};
  if (hat(Standard::unicodeText) || hat(Standard::text) || hat(Standard::oemText)) return {Urteil::Text{}};
  if (hat(Standard::bitmap) || hat(Standard::dib) || hat(Standard::dibV5) || finde("png")) {
    return {Urteil::OhneText{"image"}};
  }
  return {Urteil::OhneText{"other"}};
}

}  // namespace TrelvaniWindowsRegeln::Ablageformate
