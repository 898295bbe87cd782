/*
 * Picks the announced name from the DNS name, the NetBIOS name or a fallback, and derives from it
 * the names and lower-cased identifier sources that count as this computer's own. ersterTeil is
 * the shared first step for host names, so domain parts never reach the cut or the comparison. The
 * functions keep no state; the lists run in a fixed order with the announced name first.
 */
#include "TrelvaniWindowsRegeln/Namen/Rechnername.h"

#include <algorithm>

#include "Trelvani/Text/Graphemes.h"
#include "TrelvaniWindowsRegeln/Namen/Unicode.h"

namespace TrelvaniWindowsRegeln::Rechnername {
namespace {

bool leer(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

// Keeps the list free of empty names and of exact repeats; names that differ in case both stay.
void nimmAuf(std::vector<std::string>& liste, const std::string& name) {
  if (!name.empty() && std::find(liste.begin(), liste.end(), name) == liste.end()) liste.push_back(name);
}

bool endetMit(const std::string& text, const std::string& ende) {
  return text.size() >= ende.size() && text.compare(text.size() - ende.size(), ende.size(), ende) == 0;
}

}  // namespace

std::string text(Quelle quelle) {
  switch (quelle) {
    case Quelle::dns: return "dns";
    case Quelle::dnsGekuerzt: return "dns-gekuerzt";
    case Quelle::netbios: return "netbios";
    case Quelle::ersatz: return "ersatz";
  }
  // Reached only by a value outside the enumeration.
  return "ersatz";
}

std::optional<Quelle> quelle(std::string_view text) {
  // Searches through text(), so each spelling exists once; a new source must also join this list
  // to be recognised. The qualified call is needed because the parameter hides the function.
  for (Quelle q : {Quelle::dns, Quelle::dnsGekuerzt, Quelle::netbios, Quelle::ersatz}) {
    if (Rechnername::text(q) == text) return q;
  }
  return std::nullopt;
}

std::string ersterTeil(std::string_view text) {
  std::size_t anfang = 0;
  std::size_t ende = text.size();
  while (anfang < ende && leer(text[anfang])) ++anfang;
  while (ende > anfang && leer(text[ende - 1])) --ende;
  const std::string_view mitte = text.substr(anfang, ende - anfang);
  // Without a dot find gives npos and the whole trimmed text stays; a text that starts with a dot
  // gives an empty result, which sends meldename to its next source.
  return std::string(mitte.substr(0, mitte.find('.')));
}

std::string aufByte(std::string_view text, std::size_t hoechstens) {
  return std::string(Trelvani::Text::characterPrefixWithinBytes(text, hoechstens));
}

Meldename meldename(std::string_view dnsHostname, const std::optional<std::string>& netbios, std::string_view ersatz) {
  const std::string teil = ersterTeil(dnsHostname);
  if (!teil.empty()) {
    std::string kurz = aufByte(teil, dnsTeilLaenge);
    // Any difference after the cut means that bytes were dropped, so the comparison alone tells
    // the two DNS cases apart.
    const Quelle q = kurz == teil ? Quelle::dns : Quelle::dnsGekuerzt;
    return {std::move(kurz), q};
  }
  if (netbios) {
    std::string nb = ersterTeil(*netbios);
    if (!nb.empty()) return {std::move(nb), Quelle::netbios};
  }
  // The fallback is passed on as given, neither trimmed nor cut.
  return {std::string(ersatz), Quelle::ersatz};
}

std::vector<std::string> eigeneNamen(const std::string& meldename, const std::optional<std::string>& registriert,
                                     const std::vector<std::string>& adressen) {
  std::vector<std::string> liste;
  nimmAuf(liste, meldename);
  const std::string local = ".local";
  // Adds the counterpart with or without the suffix: "studio" brings "studio.local", and
  // "studio.local" brings "studio".
  nimmAuf(liste, endetMit(meldename, local) ? meldename.substr(0, meldename.size() - local.size()) : meldename + local);
  if (registriert) nimmAuf(liste, *registriert);
  for (const auto& adresse : adressen) nimmAuf(liste, adresse);
  return liste;
}

std::string kennungsquelle(const std::string& name, const std::optional<std::string>& weg) {
  // Lower-cased after joining, so "Studio" with "lan" gives "studio-lan".
  return Unicode::klein(weg ? name + "-" + *weg : name);
}

std::vector<std::string> eigeneKennungsquellen(const std::string& meldename, const std::optional<std::string>& registriert,
                                               const std::vector<std::string>& adressen) {
  std::vector<std::string> liste;
  for (const auto& name : eigeneNamen(meldename, registriert, adressen)) {
    for (const char* weg : wege) liste.push_back(kennungsquelle(name, std::string(weg)));
  }
  return liste;
}

std::string netbios(std::string_view ausDns) {
  // Upper-cased before the cut, so the 15 characters are counted on the final text.
  const std::string gross = Unicode::gross(ersterTeil(ausDns));
  return std::string(Trelvani::Text::characterPrefix(gross, netbiosLaenge));
}

bool netbiosWeichtAb(std::string_view dnsHostname) {
  // Both sides are lower-cased so that the upper-casing in netbios does not count as a difference,
  // while a cut does.
  return Unicode::klein(netbios(dnsHostname)) != Unicode::klein(ersterTeil(dnsHostname));
}

}  // namespace TrelvaniWindowsRegeln::Rechnername
