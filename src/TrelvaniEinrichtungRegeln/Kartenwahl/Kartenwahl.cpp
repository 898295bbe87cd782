/*
 * Reduces the cards to the suitable ones, keeps the default routes that run over them and takes
 * the best. Without such a route it falls back to a sole suitable card or reports why none was
 * chosen. The two table readers supply the routes by splitting the text into fields and skipping
 * lines that do not fit.
 */
#include "TrelvaniEinrichtungRegeln/Kartenwahl/Kartenwahl.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace TrelvaniEinrichtungRegeln::Kartenwahl {
namespace {

std::vector<std::string_view> teile(std::string_view text, std::string_view trenner) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ende = text.find_first_of(trenner, i);
    const std::size_t bis = ende == std::string_view::npos ? text.size() : ende;
    // Empty pieces are dropped, so padding between columns does not shift the field indexes. The
    // results are views into text, which must outlive them.
    if (bis > i) out.push_back(text.substr(i, bis - i));
    i = bis + 1;
  }
  return out;
}

std::optional<long long> zahl(std::string_view text, int basis) {
  bool minus = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    minus = text[0] == '-';
    text.remove_prefix(1);
  }
  long long wert = 0;
  auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), wert, basis);
  // The whole text must be a number: "1024x" and a value too large for long long both give
  // nullopt.
  if (text.empty() || fehler != std::errc() || ende != text.data() + text.size()) return std::nullopt;
  return minus ? -wert : wert;
}

}  // namespace

Ergebnis waehle(const std::vector<Karte>& karten, const std::vector<Vorgaberoute>& routen) {
  std::vector<std::string> geeignet;
  for (const auto& k : karten)
    if (k.taugt()) geeignet.push_back(k.name);
  const std::set<std::string> namen(geeignet.begin(), geeignet.end());
  std::vector<Vorgaberoute> kandidaten;
  for (const auto& r : routen)
    if (namen.count(r.karte)) kandidaten.push_back(r);
  // IPv4 wins whatever the metric: IPv4 at 600 comes before IPv6 at 100. The metric decides within
  // a family, then the card's name.
  std::stable_sort(kandidaten.begin(), kandidaten.end(), [](const Vorgaberoute& a, const Vorgaberoute& b) {
    if (a.ipv6 != b.ipv6) return !a.ipv6;
    if (a.metrik != b.metrik) return a.metrik < b.metrik;
    return a.karte < b.karte;
  });
  if (!kandidaten.empty())
    return {kandidaten.front().karte, kandidaten.front().ipv6 ? "default-route-v6" : "default-route", {}};
  if (geeignet.size() == 1) return {geeignet.front(), "only-interface", {}};
  if (geeignet.size() >= 2) {
    std::sort(geeignet.begin(), geeignet.end());
    return {std::nullopt, "ambiguous", geeignet};
  }
  return {std::nullopt, "no-interface", {}};
}

std::vector<Vorgaberoute> routenIPv4(std::string_view procNetRoute) {
  std::vector<Vorgaberoute> out;
  const auto zeilen = teile(procNetRoute, "\n");
  // Starts at 1 because the first line holds the column titles.
  for (std::size_t i = 1; i < zeilen.size(); ++i) {
    const auto felder = teile(zeilen[i], "\t ");
    if (felder.size() < 8 || felder[1] != "00000000" || felder[7] != "00000000") continue;
    const auto flags = zahl(felder[3], 16);
    if (!flags || !(*flags & 0x1)) continue;
    out.push_back({std::string(felder[0]), zahl(felder[6], 10).value_or(0), false});
  }
  return out;
}

std::vector<Vorgaberoute> routenIPv6(std::string_view procNetIPv6Route) {
  std::vector<Vorgaberoute> out;
  for (const auto zeile : teile(procNetIPv6Route, "\n")) {
    const auto felder = teile(zeile, " ");
    if (felder.size() < 10 || felder[0] != std::string(32, '0') || felder[1] != "00") continue;
    const auto flags = zahl(felder[8], 16);
    // The route must be up (0x1) and not a reject entry (0x200).
    if (!flags || !(*flags & 0x1) || (*flags & 0x200)) continue;
    if (felder[9] == "lo") continue;
    // The metric is hexadecimal here but decimal in the IPv4 table: "00000400" gives 1024. An
    // unreadable one counts as 0, which sorts first.
    out.push_back({std::string(felder[9]), zahl(felder[5], 16).value_or(0), true});
  }
  return out;
}

}  // namespace TrelvaniEinrichtungRegeln::Kartenwahl
