#pragma once
// Picks the wired network card the set-up should use: the one carrying the
// default route, else the only suitable one; with several and no route it
// names the candidates instead of guessing. Also reads the default routes
// out of the kernel's IPv4 and IPv6 route tables (/proc/net/route,
// /proc/net/ipv6_route). The caller reads the texts and the card list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TrelvaniEinrichtungRegeln::Kartenwahl {

struct Karte {
  std::string name;
  bool oben = false;
  bool ethernet = false;
  bool gedacht = false;  // virtual
  std::vector<std::string> adressen;

  bool taugt() const { return oben && ethernet && !gedacht && !adressen.empty(); }
  bool operator==(const Karte&) const = default;
};

struct Vorgaberoute {
  std::string karte;
  long long metrik = 0;
  bool ipv6 = false;
  bool operator==(const Vorgaberoute&) const = default;
};

struct Ergebnis {
  std::optional<std::string> gewaehlt;  // the chosen card, if any
  std::string warum;                    // "default-route", "default-route-v6", "only-interface", "ambiguous", "no-interface"
  std::vector<std::string> kandidaten;  // when none was chosen

  std::optional<std::string> name() const { return gewaehlt; }
  bool operator==(const Ergebnis&) const = default;
};

Ergebnis waehle(const std::vector<Karte>& karten, const std::vector<Vorgaberoute>& routen);
std::vector<Vorgaberoute> routenIPv4(std::string_view procNetRoute);
std::vector<Vorgaberoute> routenIPv6(std::string_view procNetIPv6Route);

}  // namespace TrelvaniEinrichtungRegeln::Kartenwahl
