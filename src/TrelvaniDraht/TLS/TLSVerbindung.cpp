/*
 * Runs one TLS connection on its own thread over a non-blocking socket. starte() launches lauf(),
 * which does the handshake, publishes the peer's pin and the exporter values, then stays in
 * betrieb() to write and read until something ends it. Other threads hand over bytes and a close
 * reason under schloss_ and wake the loop through the Wecker. Once the thread runs, closes and
 * failures go through ende(), which releases the TLS state and the socket.
 */
#include "TrelvaniDraht/TLS/TLSVerbindung.h"

#include <chrono>
#include <thread>
#include <vector>

#include "CTRTLS/CTRTLS.h"
#include "Trelvani/Protocol/ProtocolLabels.h"
#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Security/TLSChannelBinding.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/TLS/PinRechnung.h"

namespace TrelvaniDraht {
namespace {

constexpr int kStueck = 16384;
using Uhr = std::chrono::steady_clock;

}  // namespace

std::shared_ptr<TLSVerbindung> TLSVerbindung::erzeuge(std::shared_ptr<TLSKontext> kontext, Plattform::Handle fd,
                                                      const Trelvani::SocketAddress& gegenAdresse, Entscheider entscheider) {
  // Plain new, because std::make_shared cannot reach the private constructor. The object must
  // belong to a shared_ptr, since starte() calls shared_from_this().
  return std::shared_ptr<TLSVerbindung>(new TLSVerbindung(std::move(kontext), fd, gegenAdresse, std::move(entscheider)));
}

TLSVerbindung::TLSVerbindung(std::shared_ptr<TLSKontext> k, Plattform::Handle h, const Trelvani::SocketAddress& adresse,
                             Entscheider e)
    : gegenAdresse(adresse), kontext(std::move(k)), fd(h), entscheider(std::move(e)) {}

TLSVerbindung::~TLSVerbindung() { trtls_conn_frei(conn_); }

void TLSVerbindung::starte() {
  auto wecker = Wecker::erzeuge();
  if (!wecker) {
    {
      std::lock_guard<std::mutex> sperre(schloss_);
      beendet_ = true;
    }
    // Runs on the caller's thread here, as no connection thread exists.
    if (beiEnde) beiEnde({Ende::Art::ohneWecker, {}, false});
    Plattform::schliesse(fd);
    return;
  }
  {
    // Other threads may already call sende(). Bytes queued before this point need no wake, because
    // betrieb() collects ausgang_ on its first pass.
    std::lock_guard<std::mutex> sperre(schloss_);
    wecker_ = wecker;
  }
  try {
    if (const auto adresse = Plattform::eigeneAdresse(fd)) eigeneAdresse = Steckdose::rechner(*adresse);
    Steckdose::nichtBlockierend(fd);
    Steckdose::ohneVerzug(fd);
    Steckdose::lebenszeichen(fd);
    // The thread owns the connection (through `selbst`) and ends after its
    // close. An owner that wants to join it starts it itself (starteFaden);
    // else it is detached, which is safe because it touches nothing but
    // the connection it holds and the callbacks set before starte().
    auto faden = [selbst = shared_from_this()] {
      Trelvani::ThreadName::set("trelvani.tls");
      selbst->lauf();
      trtls_faden_ende();
    };
    if (starteFaden) {
      starteFaden(std::move(faden));
    } else {
      std::thread(std::move(faden)).detach();
    }
  } catch (...) {
    {
      // The end is marked and the Wecker dropped before the handles close, so a concurrent sende()
      // or brichHandschlagAb() uses neither.
      std::lock_guard<std::mutex> sperre(schloss_);
      wecker_.reset();
      beendet_ = true;
    }
    wecker->schliesse();
    Plattform::schliesse(fd);
    throw;
  }
}

void TLSVerbindung::weckeUnterSchloss() {
  // The caller holds schloss_. ende() sets beendet_ under the same lock before it closes the
  // Wecker, so a closed one is not woken.
  if (!beendet_ && wecker_) wecker_->wecke();
}

void TLSVerbindung::sende(std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::mutex> sperre(schloss_);
  ausgang_.insert(ausgang_.end(), bytes.begin(), bytes.end());
  weckeUnterSchloss();
}

void TLSVerbindung::schliesse(const std::string& grund) {
  std::lock_guard<std::mutex> sperre(schloss_);
  if (!schliessGrund_) schliessGrund_ = grund;
  weckeUnterSchloss();
}

void TLSVerbindung::brichHandschlagAb() {
  // Under the lock the socket is still this connection's: ende() marks the
  // end under it before it closes the handle.
  std::lock_guard<std::mutex> sperre(schloss_);
  if (!beendet_ && !handschlagVorbei_) Plattform::beendeBeideRichtungen(fd);
}

void TLSVerbindung::lauf() {
  PinRechnung::eingerichtet();
  conn_ = trtls_conn_neu(kontext->zeiger(), fd, &PinRechnung::pinRueckruf, this);
  if (conn_ == nullptr) {
    scheitert("keine Verbindung");
    return;
  }
  if (!handschlag()) return;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    handschlagVorbei_ = true;
  }
  std::uint8_t pin[32];
  Trelvani::Crypto::SecretBytes hello(32), udp(32);
  const std::string helloEtikett(Trelvani::TLSChannelBinding::exporterLabel);
  const std::string udpEtikett(Trelvani::ProtocolLabels::udpExporter);
  // The members are filled after all three calls have succeeded, so a connection that fails here
  // leaves gegenPin empty.
  if (trtls_gegen_pin(conn_, pin) != 0 ||
      trtls_exporter(conn_, helloEtikett.c_str(), hello.span().data(), hello.size()) != 0 ||
      trtls_exporter(conn_, udpEtikett.c_str(), udp.span().data(), udp.size()) != 0) {
    scheitert(trtls_fehlertext(conn_));
    return;
  }
  gegenPin.assign(pin, pin + 32);
  exporterHello = std::move(hello);
  exporterUDP = std::move(udp);
  version = trtls_version(conn_);
  chiffre = trtls_chiffre(conn_);
  if (beiBereit) beiBereit();
  betrieb();
}

bool TLSVerbindung::handschlag() {
  const auto start = Uhr::now();
  int r = trtls_handschlag(conn_);
  // 1 means done, -2 wait until readable, -3 wait until writable; any other result is a failure.
  while (r != 1) {
    if (r == -2 || r == -3) {
      // Measured from the start of the handshake, so a peer that sends a little at a time cannot
      // stretch the deadline.
      const double rest = frist - std::chrono::duration<double>(Uhr::now() - start).count();
      if (rest <= 0) {
        scheitert("Frist " + Steckdose::dezimal(frist) + " s");
        return false;
      }
      std::vector<Plattform::Warteeintrag> eintrag{{fd, r == -2 ? Plattform::lesbar : Plattform::schreibbar, 0}};
      // The added millisecond keeps a rest below 1 ms from becoming a zero wait that spins. With
      // 1.75 s left the wait is at most 1751 ms.
      Plattform::warte(eintrag, static_cast<std::int32_t>(rest * 1000) + 1);
      r = trtls_handschlag(conn_);
      continue;
    }
    if (trtls_pin_abgelehnt(conn_) == 1) {
      // Kept apart from `gegenPin`, which only a ready connection has: the
      // owner can still say whom it turned away.
      std::uint8_t pin[32];
      if (trtls_gegen_pin(conn_, pin) == 0) abgelehnterPin.assign(pin, pin + 32);
      scheitert("Pin der Gegenseite abgelehnt", true);
    } else {
      scheitert(trtls_fehlertext(conn_));
    }
    return false;
  }
  handschlagMs = std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - start).count();
  return true;
}

void TLSVerbindung::betrieb() {
  std::vector<std::uint8_t> lesepuffer(kStueck);
  // offen is this thread's own copy of the queue and anfang its first unsent byte, so writes
  // happen without the lock and sende() does not wait for the peer.
  Trelvani::Crypto::Bytes offen;
  std::size_t anfang = 0;
  for (;;) {
    std::optional<std::string> grund;
    std::optional<Wecker> wecker;
    {
      // Bytes and close reason are taken in one step: whatever was queued before schliesse() is in
      // offen by the time its reason is seen.
      std::lock_guard<std::mutex> sperre(schloss_);
      if (!ausgang_.empty()) {
        offen.insert(offen.end(), ausgang_.begin(), ausgang_.end());
        ausgang_.clear();
      }
      grund = schliessGrund_;
      wecker = wecker_;
    }

    bool willSchreiben = false;
    if (anfang < offen.size()) {
      int r = 1;
      while (anfang < offen.size()) {
        // If each write is accepted whole, 40000 bytes go out as 16384, 16384 and 7232. A short
        // write advances anfang by just the part taken.
        const int stueck = static_cast<int>(std::min<std::size_t>(offen.size() - anfang, kStueck));
        r = trtls_schreiben(conn_, offen.data() + anfang, stueck);
        if (r < 1) break;
        anfang += static_cast<std::size_t>(r);
      }
      // After -3 the rest waits for the socket to become writable. -2 needs no flag, because the
      // wait below includes readability in every case.
      if (anfang >= offen.size()) {
        offen.clear();
        anfang = 0;
      } else if (r == -3) {
        willSchreiben = true;
      } else if (r == -4) {
        ende({Ende::Art::gegenseite, {}, false});
        return;
      } else if (r != -2) {
        scheitert(trtls_fehlertext(conn_));
        return;
      }
    }

    // A reason alone does not close: while offen holds bytes the loop goes on writing and reading.
    if (grund && offen.empty()) {
      trtls_schliessen(conn_);
      ende({Ende::Art::geschlossen, *grund, false});
      return;
    }

    int r;
    // Reads until nothing more comes, because bytes the TLS layer has already taken off the socket
    // would not make fd readable again.
    while ((r = trtls_lesen(conn_, lesepuffer.data(), kStueck)) > 0) {
      if (beiDaten) beiDaten(Trelvani::Crypto::Bytes(lesepuffer.begin(), lesepuffer.begin() + r));
    }
    std::int16_t ereignisse;
    if (r == -2) {
      ereignisse = Plattform::lesbar;
    } else if (r == -3) {
      ereignisse = Plattform::lesbar | Plattform::schreibbar;
    } else if (r == -4) {
      ende({Ende::Art::gegenseite, {}, false});
      return;
    } else {
      scheitert(trtls_fehlertext(conn_));
      return;
    }
    if (willSchreiben) ereignisse = Plattform::lesbar | Plattform::schreibbar;

    if (!wecker) {
      scheitert("kein Wecker");
      return;
    }
    std::vector<Plattform::Warteeintrag> eintraege{{fd, ereignisse, 0}, {wecker->lesen, Plattform::lesbar, 0}};
    Plattform::warte(eintraege, 1000);
    // Emptied before the next look at the queue, so bytes whose wake is swallowed here are still
    // picked up by that pass.
    if (eintraege[1].revents != 0) wecker->leere();
  }
}

std::string TLSVerbindung::Ende::text() const {
  switch (art) {
    case Art::geschlossen: return grund;
    case Art::gegenseite: return "closed";
    case Art::ohneWecker: return "pipe";
    case Art::fehler: break;
  }
  return "tls: " + grund;
}

void TLSVerbindung::scheitert(std::string fehler, bool abgelehnt) {
  ende({Ende::Art::fehler, std::move(fehler), abgelehnt});
}

void TLSVerbindung::ende(Ende was) {
  std::optional<Wecker> wecker;
  {
    std::lock_guard<std::mutex> sperre(schloss_);
    // The first end wins; a later call returns here, so beiEnde is not called twice.
    if (beendet_) return;
    beendet_ = true;
    wecker = wecker_;
  }
  // The TLS state goes first, while the handle it was given is still open.
  trtls_conn_frei(conn_);
  conn_ = nullptr;
  Plattform::schliesse(fd);
  if (wecker) wecker->schliesse();
  // Called without schloss_, which is not recursive, so the callback may itself call sende() or
  // schliesse().
  if (beiEnde) beiEnde(was);
}

}  // namespace TrelvaniDraht
