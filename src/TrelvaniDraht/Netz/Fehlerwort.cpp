/*
 * Turns numeric network errors into short German phrases for messages. Winsock codes go through
 * wort, a binary search in a sorted table, and angabe puts the number behind the words. Results of
 * getaddrinfo go through namensangabe, which keeps its own list built from the platform's EAI_
 * names. A code without an entry still yields its number, so the text is never empty.
 */
#include "TrelvaniDraht/Netz/Fehlerwort.h"

#include <Win32.h>

#include <algorithm>
#include <array>
#include <utility>

namespace TrelvaniDraht::Fehlerwort {

namespace {

// Sorted by code. The numbers are Winsock's own, the same on every build.
constexpr std::array<std::pair<std::int32_t, std::string_view>, 37> woerter{{
    {10004, "unterbrochen"},
    {10009, "ungültiger Socket"},
    {10013, "Zugriff verweigert"},
    {10014, "ungültige Adresse im Aufruf"},
    {10022, "ungültiges Argument"},
    {10024, "zu viele offene Sockets"},
    {10035, "noch nicht bereit"},
    {10036, "ein Vorgang läuft noch"},
    {10037, "läuft schon"},
    {10038, "kein Socket"},
    {10039, "Zieladresse fehlt"},
    {10040, "Datagramm zu groß"},
    {10041, "falscher Protokolltyp"},
    {10042, "Option nicht unterstützt"},
    {10043, "Protokoll nicht unterstützt"},
    {10045, "Vorgang nicht unterstützt"},
    {10047, "Adressfamilie nicht unterstützt"},
    {10048, "schon belegt"},
    {10049, "Adresse auf diesem Rechner nicht verfügbar"},
    {10050, "Netz ausgefallen"},
    {10051, "Netz nicht erreichbar"},
    {10052, "Verbindung vom Netz zurückgesetzt"},
    {10053, "Verbindung auf diesem Rechner abgebrochen"},
    {10054, "Verbindung von der Gegenseite zurückgesetzt"},
    {10055, "kein Pufferplatz frei"},
    {10056, "schon verbunden"},
    {10057, "nicht verbunden"},
    {10058, "schon geschlossen"},
    {10060, "keine Antwort, Zeit abgelaufen"},
    {10061, "abgewiesen, dort lauscht niemand"},
    {10064, "Rechner nicht in Betrieb"},
    {10065, "Rechner nicht erreichbar"},
    {10091, "Netzdienst nicht bereit"},
    {10092, "Winsock-Version nicht unterstützt"},
    {10093, "Winsock nicht gestartet"},
    {11001, "Rechnername unbekannt"},
    {11002, "Rechnername vorerst nicht auflösbar"},
}};

// Stops the build when an entry is inserted out of order, since the binary search in wort could
// then miss codes that are present. Equal neighbours pass this check, and wort would return the
// first of them.
static_assert(std::is_sorted(woerter.begin(), woerter.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

std::optional<std::string_view> wort(std::int32_t code) {
  const auto it = std::lower_bound(woerter.begin(), woerter.end(), code,
                                   [](const auto& eintrag, std::int32_t c) { return eintrag.first < c; });
  // The search stops at the first entry not below the code, so a gap must be told from a hit:
  // 10044 lands on 10045 and yields none. 11003 runs past the last entry, hence the test for the
  // end before the dereference.
  if (it == woerter.end() || it->first != code) return std::nullopt;
  return it->second;
}

std::string angabe(std::int32_t code) {
  const std::string nummer = "Winsock " + std::to_string(code);
  const auto w = wort(code);
  return w ? std::string(*w) + " (" + nummer + ")" : nummer;
}

std::string namensangabe(int code) {
  // Looked up in order: on some platforms two names share a number.
  static const std::pair<int, std::string_view> namensfehler[] = {
      {EAI_NONAME, "Rechnername unbekannt"},
      {EAI_AGAIN, "Rechnername vorerst nicht auflösbar, der Namensdienst antwortet nicht"},
      {EAI_FAIL, "Namensauflösung endgültig gescheitert"},
#ifdef EAI_NODATA
      {EAI_NODATA, "zum Rechnernamen gibt es keine Adresse"},
#endif
#ifdef EAI_ADDRFAMILY
      {EAI_ADDRFAMILY, "zum Rechnernamen gibt es keine Adresse dieser Art"},
#endif
      {EAI_FAMILY, "Adressfamilie nicht unterstützt"},
      {EAI_SOCKTYPE, "Socket-Typ nicht unterstützt"},
      {EAI_SERVICE, "Port für diesen Socket-Typ nicht verfügbar"},
      {EAI_MEMORY, "kein Speicher frei"},
      {EAI_BADFLAGS, "ungültige Angaben im Aufruf"},
  };
  const std::string nummer = "getaddrinfo " + std::to_string(code);
  // The first match wins, so where EAI_NODATA equals EAI_NONAME the text is that of EAI_NONAME. A
  // switch would not compile with two equal case labels.
  for (const auto& [c, w] : namensfehler) {
    if (c == code) return std::string(w) + " (" + nummer + ")";
  }
  return nummer;
}

}  // namespace TrelvaniDraht::Fehlerwort
