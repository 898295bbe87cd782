/*
 * Translates end reasons to text and back through one table of fixed words, so a word changed
 * there changes in both directions. Reasons that carry a detail stand outside the table and are
 * told apart by prefix.
 */
#include "TrelvaniLeitung/Sitzung/Sitzungsende.h"

#include <array>
#include <utility>

namespace TrelvaniLeitung {

namespace {

// The reasons that are one fixed word.
constexpr std::array<std::pair<Endgrund, std::string_view>, 15> feste{{
    {Endgrund::helloStart, "hello-start"},
    {Endgrund::helloFrist, "hello-timeout"},
    {Endgrund::bulkOhneSteuerung, "bulk-nocontrol"},
    {Endgrund::kopplungAbgelehnt, "pairing-declined"},
    {Endgrund::kopplungsFrist, "pairing-timeout"},
    {Endgrund::masterVerloren, "master-timeout"},
    {Endgrund::senkeGescheitert, "sink-failed"},
    {Endgrund::programmende, "exit"},
    {Endgrund::befehl, "command"},
    {Endgrund::entkoppelt, "unpaired"},
    {Endgrund::kopplungZurueckgezogen, "pairing-withdrawn"},
    {Endgrund::schlaf, "sleep"},
    {Endgrund::wachAlt, "wake-stale"},
    {Endgrund::adresseWeg, "addr-gone"},
    {Endgrund::leitungZu, "closed"},
}};

constexpr std::string_view helloVorsatz = "hello-";
constexpr std::string_view tlsVorsatz = "tls: ";

}  // namespace

std::string Sitzungsende::text() const {
  switch (grund) {
    case Endgrund::helloAbbruch: return std::string(helloVorsatz) + detail;
    case Endgrund::tls: return std::string(tlsVorsatz) + detail;
    case Endgrund::fremd: return detail;
    default: break;
  }
  for (const auto& [g, wort] : feste) {
    if (g == grund) return std::string(wort);
  }
  // Reached only by a reason without a table entry, so a new fixed word needs its line there.
  return detail;
}

Sitzungsende Sitzungsende::ausText(std::string_view text) {
  // Whole words go before prefixes: "hello-start" would otherwise come back as helloAbbruch with
  // the detail "start".
  for (const auto& [g, wort] : feste) {
    if (wort == text) return g;
  }
  if (text.starts_with(tlsVorsatz)) return {Endgrund::tls, std::string(text.substr(tlsVorsatz.size()))};
  // A bare "hello-" names no abort word and ends up as fremd, while a bare "tls: " gives tls with
  // an empty detail.
  if (text.starts_with(helloVorsatz) && text.size() > helloVorsatz.size()) {
    return {Endgrund::helloAbbruch, std::string(text.substr(helloVorsatz.size()))};
  }
  return {Endgrund::fremd, std::string(text)};
}

}  // namespace TrelvaniLeitung
