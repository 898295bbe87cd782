/*
 * Opens, connects and describes sockets on top of Plattform. lausche and udp share offen, which
 * sets up and binds one dual-stack socket, while verbinde resolves a name and works through its
 * addresses. Failures in these three surface as NetzFehler, and the handle is closed first,
 * because Handle is a plain value that nothing releases by itself. Whoever receives a handle from
 * here has to close it. The remaining functions turn addresses into texts and ports and report a
 * missing result as a plain value instead of throwing.
 */
#include "TrelvaniDraht/Netz/Steckdose.h"

#include <Win32.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Trelvani/Compat/NetShims.h"
#include "TrelvaniDraht/Netz/Fehlerwort.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"

namespace TrelvaniDraht::Steckdose {
namespace {

Handle offen(int art, std::uint16_t port, const std::optional<std::string>& schnittstelle) {
  Plattform::bereite();
  const Handle h = Plattform::oeffne(AF_INET6, art, 0);
  if (!Plattform::gueltig(h)) throw NetzFehler("socket");
  Plattform::portRegel(h);
  if (art == Plattform::datagramm) Plattform::ohneUDPAbrissmeldung(h);
  // Windows makes an IPv6 socket IPv6-only by default. With the option off, IPv4 peers arrive
  // under mapped addresses, which rechner shortens again. It has to be set before the bind.
  if (!Plattform::setze(h, Plattform::ebeneIPv6, IPV6_V6ONLY, 0)) {
    // Built before the handle is closed, because closing may change the thread's last Winsock
    // error.
    NetzFehler fehler("IPV6_V6ONLY");
    Plattform::schliesse(h);
    throw fehler;
  }
  try {
    Plattform::binde(h, schnittstelle);
  } catch (...) {
    Plattform::schliesse(h);
    throw;
  }
  if (Plattform::bindeAdresse(h, SocketAddress::ipv6({}, port)) != 0) {
    NetzFehler fehler((art == Plattform::datagramm ? "UDP-Port " : "TCP-Port ") + std::to_string(port));
    Plattform::schliesse(h);
    throw fehler;
  }
  return h;
}

}  // namespace

std::string dezimal(double wert) {
  char puffer[64];
  const auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert);
  // to_chars writes the shortest text that reads back as the same double, at most 24 characters,
  // so 64 are ample. 5.0 comes out as "5" and gets ".0" below; "1e+22", "inf" and "nan" contain
  // one of the searched characters and stay as they are.
  std::string text(puffer, fehler == std::errc() ? ende : puffer);
  if (text.find_first_of(".einf") == std::string::npos) text += ".0";
  return text;
}

Handle lausche(std::uint16_t port, const std::optional<std::string>& schnittstelle) {
  const Handle h = offen(Plattform::strom, port, schnittstelle);
  if (::listen(static_cast<SOCKET>(h), warteschlange) != 0) {
    NetzFehler fehler("listen");
    Plattform::schliesse(h);
    throw fehler;
  }
  return h;
}

Handle udp(std::uint16_t port, const std::optional<std::string>& schnittstelle) {
  return offen(Plattform::datagramm, port, schnittstelle);
}

Verbunden verbinde(const std::string& zielText, std::uint16_t port, const std::optional<std::string>& schnittstelle,
                   double frist) {
  Plattform::bereite();
  std::string ziel = zielText;
  // The lower-case copy serves only the prefix test, so "FE80::1" is recognised too; the name
  // itself keeps its spelling.
  std::string klein = ziel;
  std::transform(klein.begin(), klein.end(), klein.begin(), [](unsigned char c) { return std::tolower(c); });
  // A link-local address is ambiguous without its interface: "fe80::1" with interface "12" becomes
  // "fe80::1%12". A scope already in the text wins.
  if (klein.rfind("fe80:", 0) == 0 && ziel.find('%') == std::string::npos && schnittstelle) {
    ziel += "%" + *schnittstelle;
  }
  addrinfo hinweis{};
  hinweis.ai_family = AF_UNSPEC;
  hinweis.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  const int rc = ::getaddrinfo(ziel.c_str(), std::to_string(port).c_str(), &hinweis, &liste);
  if (rc != 0 || liste == nullptr) {
    if (liste) ::freeaddrinfo(liste);
    throw NetzFehler("Rechnername " + ziel + ": " + Fehlerwort::namensangabe(rc), 0);
  }
  const std::string wohin = "Verbindung zu " + ziel + ", TCP-Port " + std::to_string(port);
  NetzFehler gemerkt("keine Adresse für " + ziel, 0);
  for (addrinfo* eintrag = liste; eintrag; eintrag = eintrag->ai_next) {
    const Handle h = Plattform::oeffne(eintrag->ai_family, eintrag->ai_socktype, eintrag->ai_protocol);
    if (!Plattform::gueltig(h)) {
      gemerkt = NetzFehler("socket");
      continue;
    }
    // A non-empty interface name rules out every address, so the call then ends by throwing. An
    // empty one counts as none.
    if (schnittstelle && !schnittstelle->empty()) {
      gemerkt = NetzFehler("Bindung an die Netzkarte " + *schnittstelle + ": unter Windows nicht umgesetzt", 0);
      Plattform::schliesse(h);
      continue;
    }
    // Must precede the connect: a blocking connect would wait for the system's own timeout and
    // ignore `frist`.
    nichtBlockierend(h);
    ohneVerzug(h);
    bool fertig = false;
    const auto adresse = SocketAddress::fromSystemRecord(eintrag->ai_addr, eintrag->ai_addrlen);
    if (Plattform::verbinde(h, adresse) == 0) {
      fertig = true;
    } else {
      const int code = WSAGetLastError();
      if (code == Plattform::imGang) {
        std::vector<Plattform::Warteeintrag> eintraege{{h, Plattform::schreibbar, 0}};
        // `frist` is in seconds, so 2.5 waits 2500 ms. It applies to each address anew: two silent
        // addresses can take twice as long. A failed wait is reported like an expired one.
        if (Plattform::warte(eintraege, static_cast<std::int32_t>(frist * 1000)) < 1) {
          gemerkt = NetzFehler(wohin + ": keine Antwort binnen " + dezimal(frist) + " s", 0);
        } else if (const auto anstehend = Plattform::anstehenderFehler(h); anstehend == 0) {
          fertig = true;
        } else {
          gemerkt = NetzFehler(wohin, anstehend);
        }
      } else {
        gemerkt = NetzFehler(wohin, code);
      }
    }
    if (fertig) {
      Verbunden ergebnis;
      ergebnis.fd = h;
      ergebnis.adresse = adresse;
      ::freeaddrinfo(liste);
      return ergebnis;
    }
    Plattform::schliesse(h);
  }
  ::freeaddrinfo(liste);
  throw gemerkt;
}

std::uint16_t port(const SocketAddress& adresse) { return adresse.isIP() ? adresse.port : 0; }

std::uint16_t eigenerPort(Handle h) {
  const auto adresse = Plattform::eigeneAdresse(h);
  // 0 stands for an address that could not be read. After a bind to port 0 this is how the port
  // the system chose is learned.
  return adresse ? port(*adresse) : 0;
}

SocketAddress mitPort(const SocketAddress& adresse, std::uint16_t neu) {
  SocketAddress kopie = adresse;
  if (kopie.isIP()) kopie.port = neu;
  return kopie;
}

std::string rechner(const SocketAddress& adresse) {
  // Only the two IP families are printable (Winsock's getnameinfo knows no other).
  auto text = adresse.numericHost();
  if (!text) return "?";
  if (text->rfind("::ffff:", 0) == 0) text->erase(0, 7);
  return *text;
}

std::string text(const SocketAddress& adresse) { return Trelvani::hostPortText(rechner(adresse), port(adresse)); }

void nichtBlockierend(Handle h) { Plattform::nichtBlockierend(h); }
void ohneVerzug(Handle h) { Plattform::setze(h, 6, TCP_NODELAY, 1); }
void lebenszeichen(Handle h) { Plattform::lebenszeichen(h, 10, 5, 3); }

std::vector<std::string> adressen(const std::string& von) {
  std::vector<std::string> texte;
  Trelvani::Compat::ifaddrs* liste = nullptr;
  if (Trelvani::Compat::getifaddrs(&liste) != 0) return texte;
  // The search goes on after a match, so an interface with several addresses yields them all, in
  // list order. A failed query gives the same empty result as an unknown name.
  for (auto* eintrag = liste; eintrag; eintrag = eintrag->ifa_next) {
    if (eintrag->ifa_name == nullptr || von != eintrag->ifa_name || eintrag->ifa_addr == nullptr) continue;
    const int familie = eintrag->ifa_addr->sa_family;
    if (familie != AF_INET && familie != AF_INET6) continue;
    char host[1025] = {};
    const socklen_t laenge = familie == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (Trelvani::Compat::getnameinfo(eintrag->ifa_addr, laenge, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
      texte.emplace_back(host);
    }
  }
  Trelvani::Compat::freeifaddrs(liste);
  return texte;
}

}  // namespace TrelvaniDraht::Steckdose
