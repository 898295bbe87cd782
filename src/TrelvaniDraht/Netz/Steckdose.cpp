#include "TrelvaniDraht/Netz/Steckdose.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "Trelvani/Compat/NetShims.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"

namespace TrelvaniDraht::Steckdose {
namespace {

int adresslaenge(const sockaddr_storage& a) {
  return a.ss_family == AF_INET ? static_cast<int>(sizeof(sockaddr_in)) : static_cast<int>(sizeof(sockaddr_in6));
}

Handle offen(int art, std::uint16_t port, const std::optional<std::string>& schnittstelle) {
  Plattform::bereite();
  const Handle h = Plattform::oeffne(AF_INET6, art, 0);
  if (!Plattform::gueltig(h)) throw NetzFehler("socket");
  Plattform::portRegel(h);
  if (art == Plattform::datagramm) Plattform::ohneUDPAbrissmeldung(h);
  if (!Plattform::setze(h, Plattform::ebeneIPv6, IPV6_V6ONLY, 0)) {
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
  sockaddr_in6 adresse{};
  adresse.sin6_family = AF_INET6;
  adresse.sin6_port = htons(port);
  if (Plattform::bindeAdresse(h, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0) {
    NetzFehler fehler("bind Port " + std::to_string(port));
    Plattform::schliesse(h);
    throw fehler;
  }
  return h;
}

}  // namespace

std::string dezimal(double wert) {
  char puffer[64];
  const auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert);
  std::string text(puffer, fehler == std::errc() ? ende : puffer);
  if (text.find_first_of(".einf") == std::string::npos) text += ".0";
  return text;
}

Handle lausche(std::uint16_t port, const std::optional<std::string>& schnittstelle) {
  const Handle h = offen(Plattform::strom, port, schnittstelle);
  if (::listen(static_cast<SOCKET>(h), 8) != 0) {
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
  std::string klein = ziel;
  std::transform(klein.begin(), klein.end(), klein.begin(), [](unsigned char c) { return std::tolower(c); });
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
    throw NetzFehler("getaddrinfo " + ziel + ": Fehler " + std::to_string(rc), 0);
  }
  NetzFehler gemerkt("keine Adresse für " + ziel, 0);
  for (addrinfo* eintrag = liste; eintrag; eintrag = eintrag->ai_next) {
    const Handle h = Plattform::oeffne(eintrag->ai_family, eintrag->ai_socktype, eintrag->ai_protocol);
    if (!Plattform::gueltig(h)) {
      gemerkt = NetzFehler("socket");
      continue;
    }
    if (schnittstelle && !schnittstelle->empty()) {
      gemerkt = NetzFehler("Bindung an die Netzkarte " + *schnittstelle + ": unter Windows nicht umgesetzt", 0);
      Plattform::schliesse(h);
      continue;
    }
    nichtBlockierend(h);
    ohneVerzug(h);
    bool fertig = false;
    if (Plattform::verbinde(h, eintrag->ai_addr, static_cast<int>(eintrag->ai_addrlen)) == 0) {
      fertig = true;
    } else {
      const int code = WSAGetLastError();
      if (code == Plattform::imGang) {
        std::vector<WSAPOLLFD> eintraege{{static_cast<SOCKET>(h), Plattform::schreibbar, 0}};
        if (Plattform::warte(eintraege, static_cast<std::int32_t>(frist * 1000)) < 1) {
          gemerkt = NetzFehler("connect: Frist " + dezimal(frist) + " s", 0);
        } else if (const auto anstehend = Plattform::anstehenderFehler(h); anstehend == 0) {
          fertig = true;
        } else {
          gemerkt = NetzFehler("connect", anstehend);
        }
      } else {
        gemerkt = NetzFehler("connect", code);
      }
    }
    if (fertig) {
      Verbunden ergebnis;
      ergebnis.fd = h;
      std::memcpy(&ergebnis.adresse, eintrag->ai_addr, std::min<std::size_t>(eintrag->ai_addrlen, sizeof ergebnis.adresse));
      ::freeaddrinfo(liste);
      return ergebnis;
    }
    Plattform::schliesse(h);
  }
  ::freeaddrinfo(liste);
  throw gemerkt;
}

std::uint16_t port(const sockaddr_storage& adresse) {
  if (adresse.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(adresse).sin_port);
  if (adresse.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(adresse).sin6_port);
  return 0;
}

std::uint16_t eigenerPort(Handle h) {
  const auto adresse = Plattform::eigeneAdresse(h);
  return adresse ? port(*adresse) : 0;
}

sockaddr_storage mitPort(const sockaddr_storage& adresse, std::uint16_t neu) {
  sockaddr_storage kopie = adresse;
  if (kopie.ss_family == AF_INET) reinterpret_cast<sockaddr_in&>(kopie).sin_port = htons(neu);
  if (kopie.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6&>(kopie).sin6_port = htons(neu);
  return kopie;
}

std::string rechner(const sockaddr_storage& adresse) {
  // Only the two IP families are printable (Winsock's getnameinfo knows no other).
  if (adresse.ss_family != AF_INET && adresse.ss_family != AF_INET6) return "?";
  char host[1025] = {};
  if (Trelvani::Compat::getnameinfo(reinterpret_cast<const sockaddr*>(&adresse),
                                    static_cast<socklen_t>(adresslaenge(adresse)), host, sizeof host, nullptr, 0,
                                    NI_NUMERICHOST) != 0) {
    return "?";
  }
  std::string text = host;
  if (text.rfind("::ffff:", 0) == 0) text.erase(0, 7);
  return text;
}

std::string text(const sockaddr_storage& adresse) { return rechner(adresse) + ":" + std::to_string(port(adresse)); }

void nichtBlockierend(Handle h) { Plattform::nichtBlockierend(h); }
void ohneVerzug(Handle h) { Plattform::setze(h, 6, TCP_NODELAY, 1); }
void lebenszeichen(Handle h) { Plattform::lebenszeichen(h, 10, 5, 3); }

std::vector<std::string> adressen(const std::string& von) {
  std::vector<std::string> texte;
  Trelvani::Compat::ifaddrs* liste = nullptr;
  if (Trelvani::Compat::getifaddrs(&liste) != 0) return texte;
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
