#include "TrelvaniWindowsNetz/Prozess/Vorraum.h"

#include <Win32.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <new>
#include <vector>

#include "Trelvani/Runtime/ThreadName.h"

namespace TrelvaniWindowsNetz {

namespace P = TrelvaniDraht::Plattform;
using Nummer = TrelvaniLeitung::Vorraumregel::Nummer;

namespace {

constexpr std::uint8_t kHandschlagSatz = 0x16;  // TLS record type "handshake"
constexpr std::size_t kKopf = 5;                 // type, version (2), length (2)
constexpr std::size_t kLaengstens = 16384 + 2048;  // the longest record TLS allows

}  // namespace

std::shared_ptr<Vorraum> Vorraum::erzeuge(TrelvaniLeitung::Vorraumregel regel, Weiter weiter, Zu zu) {
  auto wecker = TrelvaniDraht::Wecker::erzeuge();
  if (!wecker) return nullptr;
  std::shared_ptr<Vorraum> raum(new Vorraum(std::move(regel), std::move(weiter), std::move(zu), *wecker));
  raum->faden_ = std::thread([raum] {
    Trelvani::ThreadName::set("trelvani.vorraum");
    raum->lauf();
  });
  return raum;
}

Vorraum::Vorraum(TrelvaniLeitung::Vorraumregel regel, Weiter weiter, Zu zu, TrelvaniDraht::Wecker wecker)
    : weiter_(std::move(weiter)), zu_(std::move(zu)), wecker_(wecker), regel_(std::move(regel)) {}

void Vorraum::stoppe() {
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    ende_ = true;
    wecker_.wecke();
  }
  if (!faden_.joinable()) return;
  if (faden_.get_id() == std::this_thread::get_id()) {
    // Safe: the room's own thread holds the room (and through it `weiter`
    // and `zu`) until it leaves its loop on ende_, right after this callback.
    faden_.detach();
  } else {
    faden_.join();
  }
}

Vorraum::~Vorraum() {
  for (const auto& [nummer, gast] : gaeste_) P::schliesse(gast.angenommen.fd);
  wecker_.schliesse();
}

double Vorraum::jetzt() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Vorraum::wartend() const {
  std::lock_guard<std::mutex> sperre(schloss_);
  return regel_.wartend();
}

// Looks at the record's 5-byte header once, then only asks how many bytes
// have arrived: a few bytes per look, however much of the record is there.
// (A peer that closed after part of a record is not seen until the
// deadline, as its bytes keep the socket readable either way.)
Vorraum::Stand Vorraum::stand(P::Handle fd, std::size_t& satz) {
  if (satz == 0) {
    std::array<std::uint8_t, kKopf> kopf{};
    const std::int64_t n = P::schaue(fd, kopf);
    if (n == 0) return Stand::zu;
    if (n < 0) return WSAGetLastError() == P::imGang ? Stand::nichts : Stand::zu;
    if (kopf[0] != kHandschlagSatz) return Stand::ganz;
    if (static_cast<std::size_t>(n) < kKopf) return Stand::teil;
    const std::size_t laenge = (std::size_t{kopf[3]} << 8) | kopf[4];
    if (laenge > kLaengstens) return Stand::ganz;
    satz = kKopf + laenge;
  }
  const std::int64_t da = P::bereit(fd);
  if (da < 0) return Stand::teil;  // the deadline ends it if it stays so
  return static_cast<std::size_t>(da) >= satz ? Stand::ganz : Stand::teil;
}

bool Vorraum::nimmAuf(const Angenommen& angenommen, const std::string& quelle, bool eigen) {
  P::nichtBlockierend(angenommen.fd);
  // Under load the first record is often there before the accept.
  const Stand s = stand(angenommen.fd);
  if (s == Stand::ganz) {
    weiter_(angenommen, quelle);
    return true;
  }
  if (s == Stand::zu) {
    P::schliesse(angenommen.fd);
    zu_(angenommen, quelle, gegangen);
    return true;
  }
  std::optional<Gast> verdraengt;
  const char* verdraengtWarum = TrelvaniLeitung::Vorraumregel::verdraengtText;
  const char* nein = nullptr;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    std::optional<Nummer> aufgenommen;
    try {
      const auto aufnahme = regel_.nimmAuf(quelle, jetzt(), eigen);
      if (aufnahme.ja) {
        aufgenommen = aufnahme.nummer;
        const auto it = aufnahme.verdraengt ? gaeste_.find(*aufnahme.verdraengt) : gaeste_.end();
        if (it != gaeste_.end()) {
          // The room's thread may be waiting on this socket; it finds the
          // guest gone when it wakes and leaves the number alone.
          P::schliesse(it->second.angenommen.fd);
          verdraengt.emplace(std::move(it->second));
          gaeste_.erase(it);
          if (aufnahme.imAnteil) verdraengtWarum = TrelvaniLeitung::Vorraumregel::quelleBelegt;
        }
        gaeste_.emplace(aufnahme.nummer, Gast{angenommen, quelle, 0});
        if (!geweckt_) {
          geweckt_ = true;
          wecker_.wecke();
        }
      } else {
        nein = TrelvaniLeitung::Vorraumregel::quelleBelegt;
      }
    } catch (const std::bad_alloc&) {
      if (aufgenommen) regel_.geht(*aufgenommen);
      nein = zulassungFehlgeschlagen;
    }
  }
  if (nein) {
    P::schliesse(angenommen.fd);
    zu_(angenommen, quelle, nein);
    if (verdraengt) zu_(verdraengt->angenommen, verdraengt->quelle, verdraengtWarum);
    return false;
  }
  if (verdraengt) zu_(verdraengt->angenommen, verdraengt->quelle, verdraengtWarum);
  return true;
}

void Vorraum::lauf() {
  std::vector<P::Warteeintrag> eintraege;
  std::vector<Nummer> nummern;
  std::vector<Gast> spaet, fort;
  std::vector<std::pair<Gast, bool>> fertig;  // bool: whole (else closed)
  for (;;) {
    eintraege.clear();
    nummern.clear();
    spaet.clear();
    double t = jetzt();
    std::int32_t ms = 1000;
    {
      std::lock_guard<std::mutex> sperre(schloss_);
      if (ende_) return;
      for (const Nummer n : regel_.abgelaufen(t)) {
        const auto it = gaeste_.find(n);
        if (it == gaeste_.end()) continue;
        P::schliesse(it->second.angenommen.fd);
        spaet.push_back(std::move(it->second));
        gaeste_.erase(it);
      }
      double naechste = t + 1.0;
      if (const auto frist = regel_.naechsteFrist()) naechste = std::min(naechste, *frist);
      for (const auto& [n, gast] : gaeste_) {
        if (gast.ruhtBis > t) {
          naechste = std::min(naechste, gast.ruhtBis);
          continue;
        }
        eintraege.push_back({gast.angenommen.fd, P::lesbar, 0});
        nummern.push_back(n);
      }
      ms = static_cast<std::int32_t>(std::max(0.0, naechste - t) * 1000) + 1;
      geweckt_ = false;
    }
    for (const auto& g : spaet) zu_(g.angenommen, g.quelle, TrelvaniLeitung::Vorraumregel::abgelaufenText);

    eintraege.push_back({wecker_.lesen, P::lesbar, 0});
    P::warte(eintraege, ms);
    if (eintraege.back().revents != 0) wecker_.leere();

    fertig.clear();
    t = jetzt();
    {
      std::lock_guard<std::mutex> sperre(schloss_);
      for (std::size_t i = 0; i + 1 < eintraege.size(); ++i) {
        if (eintraege[i].revents == 0) continue;
        const auto it = gaeste_.find(nummern[i]);
        if (it == gaeste_.end()) continue;  // made way meanwhile; its socket is closed
        const Stand s = stand(it->second.angenommen.fd, it->second.satz);
        if (s == Stand::ganz || s == Stand::zu) {
          regel_.geht(it->first);
          if (s == Stand::zu) P::schliesse(it->second.angenommen.fd);
          fertig.emplace_back(std::move(it->second), s == Stand::ganz);
          gaeste_.erase(it);
        } else {
          it->second.ruhtBis = t + ruhe;
        }
      }
    }
    for (const auto& [gast, ganz] : fertig) {
      if (ganz) {
        weiter_(gast.angenommen, gast.quelle);
      } else {
        zu_(gast.angenommen, gast.quelle, gegangen);
      }
    }
  }
}

}  // namespace TrelvaniWindowsNetz
