#include "TrelvaniWindowsNetz/Prozess/Verbindungsdienst.h"

#include <Win32.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <vector>

#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Security/Hex.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniWindowsNetz/Prozess/Endfolge.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Transport/Lauscherregel.h"
#include "TrelvaniWindowsNetz/Prozess/Annahmeschleife.h"
#include "TrelvaniWindowsNetz/Prozess/Neuaufbau.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"
#include "TrelvaniWindowsNetz/Prozess/Vorraum.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"
#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"

namespace TrelvaniWindowsNetz {

namespace P = TrelvaniDraht::Plattform;
namespace Steckdose = TrelvaniDraht::Steckdose;
namespace Lauscherregel = TrelvaniLeitung::Lauscherregel;
using namespace Prozesshilfen;
using TrelvaniLeitung::Protokoll::ereignis;
using Trelvani::ifAliveOr;
using Trelvani::postIfAlive;
using TrelvaniDraht::TLSVerbindung;
using TrelvaniLeitung::Endgrund;
using TrelvaniLeitung::Leitungsende;

namespace {

// How long the stop waits for the threads of the connections it closed.
constexpr std::chrono::milliseconds kFadenFrist{1000};

// The log line of a connection the waiting room closed.
void meldeRaumZu(const P::Angenommen& angenommen, const char* warum) {
  const std::string addr = Steckdose::text(angenommen.adresse);
  if (std::string_view(warum) == Vorraum::gegangen) {
    ereignis("conn.fail",
             {{"dev", addr}, {"type", "lan"}, {"phase", "tls"}, {"err", Vorraum::gegangen}, {"pinRejected", "0"}});
    return;
  }
  ereignis("conn.reject", {{"why", warum}, {"addr", addr}});
}

// The accept thread's start routine and what it runs.
DWORD WINAPI annahmeEinstieg(LPVOID roh) {
  const std::unique_ptr<std::function<void()>> lauf(static_cast<std::function<void()>*>(roh));
  try {
    (*lauf)();
  } catch (...) {
    std::terminate();  // as a std::thread would; nothing may unwind out of the routine
  }
  return 0;
}

}  // namespace

std::shared_ptr<Verbindungsdienst> Verbindungsdienst::erzeuge(Trelvani::MainQueue& queue,
                                                              std::function<void(std::function<void()>)> starteFaden) {
  return std::shared_ptr<Verbindungsdienst>(new Verbindungsdienst(queue, std::move(starteFaden)));
}

Verbindungsdienst::Verbindungsdienst(Trelvani::MainQueue& queue, std::function<void(std::function<void()>)> starteFaden)
    : queue_(queue), starteFaden_(std::move(starteFaden)) {}

Verbindungsdienst::~Verbindungsdienst() { stoppe(); }

// ---------------------------------------------------------------------------
// One connection

Verbindungsdienst::Fach::Fach(std::shared_ptr<TLSVerbindung> leitung, std::string adresse, std::string quelle)
    : leitung_(std::move(leitung)), adresse_(std::move(adresse)), quelle_(std::move(quelle)) {}

void Verbindungsdienst::Fach::werdeSitzung(std::shared_ptr<TrelvaniLeitung::ClientSitzung> sitzung) {
  sitzung_ = std::move(sitzung);
}

void Verbindungsdienst::Fach::werdeZweit(std::unique_ptr<TrelvaniLeitung::Zweitverbindung> zweit) {
  zweit_ = std::move(zweit);
}

void Verbindungsdienst::Fach::schliesse(const Leitungsende& ende) {
  if (!geschlossen_) geschlossen_ = ende;
  // The link keeps the first text as well; it hands it back only with an
  // end of its own kind, which ende() answers from geschlossen_.
  leitung_->schliesse(ende.text());
}

void Verbindungsdienst::Fach::beende() {
  schliesse(Endgrund::programmende);
  leitung_->brichHandschlagAb();
}

std::function<void(const Trelvani::Crypto::Bytes&)> Verbindungsdienst::Fach::sender() {
  return [schwach = weak_from_this()](const Trelvani::Crypto::Bytes& bytes) {
    if (auto f = schwach.lock()) f->leitung_->sende(bytes);
  };
}

std::function<void(const Leitungsende&)> Verbindungsdienst::Fach::schliesser() {
  return [schwach = weak_from_this()](const Leitungsende& ende) {
    if (auto f = schwach.lock()) f->schliesse(ende);
  };
}

Leitungsende Verbindungsdienst::Fach::ende(const TLSVerbindung::Ende& wie) const {
  switch (wie.art) {
    case TLSVerbindung::Ende::Art::geschlossen:
      // Every close of a connection that still exists goes through schliesse().
      if (geschlossen_) return *geschlossen_;
      return TrelvaniLeitung::Sitzungsende(Endgrund::fremd, wie.grund);
    case TLSVerbindung::Ende::Art::gegenseite: return Endgrund::leitungZu;
    case TLSVerbindung::Ende::Art::fehler: return TrelvaniLeitung::Sitzungsende(Endgrund::tls, wie.grund);
    case TLSVerbindung::Ende::Art::ohneWecker: break;
  }
  return TrelvaniLeitung::Sitzungsende(Endgrund::fremd, wie.text());
}

// ---------------------------------------------------------------------------
// Start and stop

Halt Verbindungsdienst::starte(Rahmen rahmen, Anschluss anschluss) {
  queue_.expectMainThread("Verbindungsdienst::starte");
  rahmen_ = std::move(rahmen);
  anschluss_ = std::move(anschluss);
  behalteVertrauteAdressen();
  auto udp = TrelvaniDraht::UDPSteckdose::erzeuge(rahmen_.udpPort);
  Handle lauscher = P::ungueltig;
  try {
    lauscher = Steckdose::lausche(rahmen_.tcpPort);
  } catch (...) {
    udp->schliesse();
    throw;
  }
  tcpPort_ = Steckdose::eigenerPort(lauscher);
  udpPort_ = udp->port;
  lauscher_ = lauscher;
  baueNeuaufbau();
  starteUDP(std::move(udp));
  return Halt(Endfolge::verbindungen, [selbst = shared_from_this()] { selbst->stoppe(); });
}

void Verbindungsdienst::starteAnnahme() {
  queue_.expectMainThread("Verbindungsdienst::starteAnnahme");
  if (!lauscher_) return;
  try {
    starteAnnahme(*lauscher_);
  } catch (const std::exception& fehler) {
    // A listener nobody accepts on is of no use: it is closed, and the
    // rebuild listens again on its back-off, from its second attempt on.
    ereignis("listen.retry", {{"tcp", zahl(tcpPort_)}, {"attempt", "0"}, {"err", fehler.what()}});
    P::schliesse(*lauscher_);
    lauscher_.reset();
    lauscherAufbau_->beginne(0, 1);
  }
}

void Verbindungsdienst::stoppe() {
  if (std::exchange(gestoppt_, true)) return;
  // A listener the command closed is closed already; its number may belong
  // to another socket by now.
  if (lauscher_ && vomBefehlGeschlossen_.count(*lauscher_) == 0) schliesseWach(*lauscher_);
  warteAufAnnahme(true);
  if (vorraum_) vorraum_->stoppe();
  if (udpSteckdose_) udpSteckdose_->schliesse();
  // A connection still in its handshake would hold its thread until the
  // handshake's deadline; it is cut short, so that its thread can be joined.
  for (const auto& fach : faecher_) fach->beende();
  leitungsfaeden_->halte(kFadenFrist);
}

void Verbindungsdienst::Leitungsfaeden::raeumeUnterSchloss() {
  for (auto it = faeden.begin(); it != faeden.end();) {
    if ((*it)->fertig) {
      (*it)->faden.join();  // done: it is past its last step
      it = faeden.erase(it);
    } else {
      ++it;
    }
  }
}

void Verbindungsdienst::Leitungsfaeden::starte(std::function<void()> lauf, std::weak_ptr<Fach> fach) {
  std::lock_guard<std::mutex> sperre(schloss);
  raeumeUnterSchloss();
  auto eintrag = std::make_shared<Eintrag>();
  eintrag->fach = std::move(fach);
  // The thread waits for the lock before it counts as done, so the entry is
  // in the list by then.
  eintrag->faden = std::thread([liste = shared_from_this(), eintrag, lauf = std::move(lauf)]() mutable {
    lauf();
    lauf = nullptr;  // the connection is let go before the thread counts as done
    std::lock_guard<std::mutex> sperre(liste->schloss);
    eintrag->fertig = true;
    liste->fertig.notify_all();
  });
  faeden.push_back(std::move(eintrag));
}

void Verbindungsdienst::Leitungsfaeden::halte(std::chrono::milliseconds frist) {
  // Every connection still running is closed and its handshake cut short,
  // also one whose posted arrival the service has not seen yet (the
  // service's own list does not hold it then, whether its handshake is
  // still running or already done); outside the list's lock, which a
  // connection's thread takes only after its last step.
  std::vector<std::shared_ptr<Fach>> laufend;
  {
    std::lock_guard<std::mutex> sperre(schloss);
    for (const auto& eintrag : faeden) {
      if (auto f = eintrag->fach.lock(); f && !eintrag->fertig) laufend.push_back(std::move(f));
    }
  }
  for (const auto& f : laufend) f->beende();
  laufend.clear();
  std::unique_lock<std::mutex> sperre(schloss);
  fertig.wait_for(sperre, frist, [this] {
    return std::all_of(faeden.begin(), faeden.end(), [](const auto& e) { return e->fertig; });
  });
  raeumeUnterSchloss();
  for (const auto& eintrag : faeden) {
    // Still running a second after its connection was closed (a peer that
    // takes no bytes): the stop does not wait for it. The thread holds its
    // connection, its entry and this list itself, and reaches the client
    // only through callbacks that hold it weakly, so nothing it touches can
    // be gone.
    eintrag->faden.detach();
  }
  faeden.clear();
}

Verbindungsdienst::Leitungsfaeden::~Leitungsfaeden() {
  // Only a thread that already counted itself done can be left here (the
  // stop lets go of the others): it ends without touching the list again,
  // and may be the thread running this destructor.
  for (const auto& eintrag : faeden) {
    if (eintrag->faden.joinable()) eintrag->faden.detach();
  }
}

// ---------------------------------------------------------------------------
// UDP socket and listener

void Verbindungsdienst::starteUDP(std::shared_ptr<TrelvaniDraht::UDPSteckdose> steckdose) {
  // The receive thread opens the datagram itself; the client's UDP end posts the events.
  steckdose->beiDatagramm = anschluss_.datagramm;
  steckdose->beiEnde = postIfAlive(queue_, weak_from_this(),
                                   [dose = std::weak_ptr<TrelvaniDraht::UDPSteckdose>(steckdose)](
                                       Verbindungsdienst& d, std::int32_t code) {
                                     if (auto s = dose.lock()) d.udpTot(s, code);
                                   });
  steckdose->starte();
  udpSteckdose_ = std::move(steckdose);
}

void Verbindungsdienst::warteAufAnnahme(bool amEnde) {
  if (!annahmeFaden_) return;
  if (amEnde && annahmeFadenNummer_ == GetCurrentThreadId()) {
    // The accept thread holds the service only while it hands one socket
    // on; after that it reads nothing of it: it tries the closed listener
    // once more, and its report of the dead listener holds the service
    // weakly. So it may end after the service.
  } else {
    WaitForSingleObject(annahmeFaden_, INFINITE);
  }
  CloseHandle(annahmeFaden_);
  annahmeFaden_ = nullptr;
  annahmeFadenNummer_ = 0;
}

void Verbindungsdienst::starteAnnahme(Handle lauscher) {
  warteAufAnnahme(false);  // the earlier loop has already ended
  if (!vorraum_) {
    // Both callbacks run on the accept thread or the room's thread.
    vorraum_ = Vorraum::erzeuge(
        TrelvaniLeitung::Vorraumregel{},
        [schwach = weak_from_this()](const P::Angenommen& angenommen, const std::string& quelle) {
          if (auto selbst = schwach.lock()) {
            selbst->beginneHandschlag(angenommen, quelle);
          } else {
            P::schliesse(angenommen.fd);
          }
        },
        [handschlaege = handschlaege_](const P::Angenommen& angenommen, const std::string&,
                                       const char* warum) noexcept {
          {
            std::lock_guard<std::mutex> sperre(handschlaege->schloss);
            if (std::string_view(warum) != Vorraum::gegangen) ++handschlaege->abgewiesen;
          }
          try {
            meldeRaumZu(angenommen, warum);
          } catch (...) {
            // No memory for the log line; the socket is closed all the same.
          }
        });
    if (!vorraum_) throw TrelvaniDraht::NetzFehler("waiting room", P::keinGeraet);
  }
  // A Windows thread, whose start can fail like that of any other: the
  // caller then has a listener that nobody accepts on.
  auto lauf = std::make_unique<std::function<void()>>([schwach = weak_from_this(), q = queue_.handle(), lauscher] {
    Trelvani::ThreadName::set("trelvani.accept");
    if (schwach.expired()) return;
    const std::int32_t code = Annahmeschleife::lauf(
        lauscher,
        [&](const P::Angenommen& angenommen) {
          if (auto selbst = schwach.lock()) {
            selbst->starteVerbindung(angenommen);
          } else {
            P::schliesse(angenommen.fd);
          }
        },
        Annahmeschleife::Werkzeug::system());
    postIfAlive(q, schwach, [lauscher, code](Verbindungsdienst& d) { d.lauscherTot(lauscher, code); })();
  });
  DWORD nummer = 0;
  HANDLE faden = CreateThread(nullptr, 0, annahmeEinstieg, lauf.get(), 0, &nummer);
  if (!faden) throw std::runtime_error("CreateThread fehler=" + std::to_string(GetLastError()));
  lauf.release();  // the thread's now
  annahmeFaden_ = faden;
  annahmeFadenNummer_ = nummer;
}

// The two rebuilds; they capture the service plainly because it owns them
// and their scheduled attempts hold them weakly.
void Verbindungsdienst::baueNeuaufbau() {
  Neuaufbau::Art lauscher;
  lauscher.fehlerEreignis = "listen.retry";
  lauscher.portFeld = "tcp";
  lauscher.port = tcpPort_;
  lauscher.aufgeben = [this] { return anschluss_.endet() || lauscher_.has_value(); };
  lauscher.versuche = [this](int versuch, std::int32_t fehler) { versucheLauscher(versuch, fehler); };
  lauscherAufbau_ = Neuaufbau::erzeuge(queue_, std::move(lauscher));

  Neuaufbau::Art udp;
  udp.fehlerEreignis = "udp.rx.retry";
  udp.portFeld = "port";
  udp.port = udpPort_;
  udp.aufgeben = [this] { return anschluss_.endet() || udpSteckdose_ != nullptr; };
  udp.versuche = [this](int versuch, std::int32_t fehler) { versucheUDP(versuch, fehler); };
  udpAufbau_ = Neuaufbau::erzeuge(queue_, std::move(udp));
}

void Verbindungsdienst::versucheLauscher(int versuch, std::int32_t fehler) {
  const Handle neu = Steckdose::lausche(tcpPort_);
  try {
    starteAnnahme(neu);
  } catch (...) {
    P::schliesse(neu);  // and the next attempt on the back-off listens again
    throw;
  }
  lauscher_ = neu;
  ++lauscherNeu_;
  ereignis("listen.up", {{"tcp", zahl(Steckdose::eigenerPort(neu))},
                         {"udp", zahl(udpPort_)},
                         {"if", "-"},
                         {"addrs", "-"},
                         {"waited", "0"},
                         {"why", "relisten"},
                         {"attempt", zahl(versuch)},
                         {"was", zahl(fehler)},
                         {"n", zahl(lauscherNeu_)}});
}

void Verbindungsdienst::versucheUDP(int versuch, std::int32_t fehler) {
  auto neu = TrelvaniDraht::UDPSteckdose::erzeuge(udpPort_);
  ++udpNeu_;
  const auto port = neu->port;
  starteUDP(std::move(neu));
  ereignis("udp.rx.up", {{"port", zahl(port)},
                         {"why", "reopen"},
                         {"attempt", zahl(versuch)},
                         {"was", zahl(fehler)},
                         {"n", zahl(udpNeu_)}});
}

void Verbindungsdienst::lauscherTot(Handle lauscher, std::int32_t code) {
  if (anschluss_.endet() || !lauscher_ || *lauscher_ != lauscher) return;
  if (vomBefehlGeschlossen_.erase(lauscher) == 0 && Lauscherregel::darfSchliessen(code, P::handleUngueltig())) {
    P::schliesse(lauscher);
  }
  lauscher_.reset();
  lauscherAufbau_->beginne(code);
}

void Verbindungsdienst::udpTot(const std::shared_ptr<TrelvaniDraht::UDPSteckdose>& steckdose, std::int32_t code) {
  if (anschluss_.endet() || udpSteckdose_ != steckdose) return;
  vomBefehlGeschlossen_.erase(steckdose->fd);
  // Joins the receive thread, then closes the handle once, unless the handle
  // is no longer a socket.
  steckdose->schliesse(Lauscherregel::darfSchliessen(code, P::handleUngueltig()));
  udpVerworfenFrueher_ += steckdose->verworfen();
  udpIcmpFrueher_ += steckdose->icmpMeldungen();
  udpSteckdose_.reset();
  udpAufbau_->beginne(code);
}

bool Verbindungsdienst::schliesseLauscher() {
  queue_.expectMainThread("Verbindungsdienst::schliesseLauscher");
  if (lauscher_ && vomBefehlGeschlossen_.insert(*lauscher_).second) schliesseWach(*lauscher_);
  return lauscher_.has_value();
}

bool Verbindungsdienst::schliesseUDP() {
  queue_.expectMainThread("Verbindungsdienst::schliesseUDP");
  // The receive thread is woken and fails; the socket is closed once that
  // thread has let go of it, never under it.
  if (udpSteckdose_ && vomBefehlGeschlossen_.insert(udpSteckdose_->fd).second) udpSteckdose_->brichAb();
  return udpSteckdose_ != nullptr;
}

std::int64_t Verbindungsdienst::udpVerworfen() const {
  return udpVerworfenFrueher_ + (udpSteckdose_ ? udpSteckdose_->verworfen() : 0);
}

std::int64_t Verbindungsdienst::udpIcmp() const {
  return udpIcmpFrueher_ + (udpSteckdose_ ? udpSteckdose_->icmpMeldungen() : 0);
}

void Verbindungsdienst::setzeAnnahme(bool offen) {
  queue_.expectMainThread("Verbindungsdienst::setzeAnnahme");
  {
    std::lock_guard<std::mutex> sperre(annahmeSchloss_);
    annahmeOffen_ = offen;
  }
  ereignis("listen.gate",
           {{"accept", bit(offen)}, {"why", offen ? "wake" : "sleep"}, {"rejected", zahl(imSchlafAbgewiesen())}});
}

std::int64_t Verbindungsdienst::imSchlafAbgewiesen() const {
  std::lock_guard<std::mutex> sperre(annahmeSchloss_);
  return imSchlafAbgewiesen_;
}

int Verbindungsdienst::laufendeHandschlaege() const {
  const int wartend = vorraum_ ? vorraum_->wartend() : 0;
  std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
  return handschlaege_->regel.laufend() + wartend;
}

std::int64_t Verbindungsdienst::handschlagAbgewiesen() const {
  std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
  return handschlaege_->abgewiesen;
}

bool Verbindungsdienst::handschlagBewaehrt(const std::string& quelle) const {
  std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
  return handschlaege_->regel.istBewaehrt(quelle);
}

// ---------------------------------------------------------------------------
// Each accepted connection

// On the accept thread. Throws (std::bad_alloc) only while the socket is
// still the caller's.
void Verbindungsdienst::starteVerbindung(const P::Angenommen& angenommen) {
  const std::string addr = Steckdose::text(angenommen.adresse);
  std::string quelle = Steckdose::rechner(angenommen.adresse);
  {
    std::unique_lock<std::mutex> sperre(annahmeSchloss_);
    if (!annahmeOffen_) {
      ++imSchlafAbgewiesen_;
      sperre.unlock();
      P::schliesse(angenommen.fd);
      ereignis("conn.reject", {{"why", "sleeping"}, {"addr", addr}});
      return;
    }
  }
  // Until its first TLS record is whole the connection waits without a
  // thread; a flood of silent or half-open connections stays there. An
  // address a trusted host came from waits in a share of its own.
  const bool eigen = handschlagBewaehrt(quelle);
  vorraum_->nimmAuf(angenommen, quelle, eigen);
}

// On the accept thread or the waiting room's thread. Excess handshakes are
// refused here, before a TLS thread or any buffer exists for them. A thread
// that cannot start, or memory that runs out, refuses the connection too:
// its slot and socket are given back and nothing leaves this function.
void Verbindungsdienst::beginneHandschlag(const P::Angenommen& angenommen, const std::string& quelle) noexcept {
  const auto handschlaege = handschlaege_;
  TrelvaniLeitung::Handschlagregel::Nummer begonnen = 0;  // the slot it holds
  bool uebergeben = false;  // the connection owns the socket
  std::shared_ptr<Fach> fach;
  try {
    starteHandschlag(angenommen, quelle, begonnen, uebergeben, fach);
  } catch (const std::exception& fehler) {
    if (!uebergeben) P::schliesse(angenommen.fd);
    {
      std::lock_guard<std::mutex> sperre(handschlaege->schloss);
      if (begonnen != 0) {
        handschlaege->regel.ende(begonnen);
        handschlaege->abbrechbar.erase(begonnen);
      }
      ++handschlaege->abgewiesen;
    }
    try {
      if (fach) {
        postIfAlive(queue_, weak_from_this(),
                    [fach](Verbindungsdienst& d) { d.zaehleOffen(d.faecher_.erase(fach) > 0 ? -1 : 0); })();
      }
      ereignis("conn.reject", {{"why", Vorraum::zulassungFehlgeschlagen},
                               {"addr", Steckdose::text(angenommen.adresse)},
                               {"err", Vorraum::mangel(fehler)}});
    } catch (...) {
      // Out of memory for the log line as well; the connection is refused all the same.
    }
  }
}

// The part of beginneHandschlag that may throw. Sets `begonnen` to the
// slot once it holds one, `uebergeben` once the socket is no longer the
// caller's to close, `fach` once the connection is on its way to the main thread.
void Verbindungsdienst::starteHandschlag(const P::Angenommen& angenommen, const std::string& quelle,
                                         TrelvaniLeitung::Handschlagregel::Nummer& begonnen, bool& uebergeben,
                                         std::shared_ptr<Fach>& fach) {
  using Regel = TrelvaniLeitung::Handschlagregel;
  const std::string addr = Steckdose::text(angenommen.adresse);
  const auto handschlaege = handschlaege_;
  Regel::Beginn beginn;
  std::optional<Handschlaege::Abbrechbar> weicht;
  {
    std::lock_guard<std::mutex> sperre(handschlaege->schloss);
    beginn = handschlaege->regel.beginne(quelle, Vorraum::jetzt());
    if (beginn.urteil != Regel::Urteil::ja) ++handschlaege->abgewiesen;
    if (beginn.verdraengt) {
      ++handschlaege->abgewiesen;
      const auto it = handschlaege->abbrechbar.find(*beginn.verdraengt);
      if (it != handschlaege->abbrechbar.end()) {
        weicht = std::move(it->second);
        handschlaege->abbrechbar.erase(it);
      }
    }
    if (beginn.urteil == Regel::Urteil::ja) begonnen = beginn.nummer;
  }
  if (weicht) {
    // The oldest handshake of its share made way: cut short, so that its
    // thread ends now rather than at its deadline.
    if (auto l = weicht->leitung.lock()) l->brichHandschlagAb();
    ereignis("conn.reject", {{"why", Regel::text(Regel::Urteil::quelleBelegt)}, {"addr", weicht->adresse}});
  }
  if (beginn.urteil != Regel::Urteil::ja) {
    P::schliesse(angenommen.fd);
    uebergeben = true;
    ereignis("conn.reject", {{"why", Regel::text(beginn.urteil)}, {"addr", addr}});
    return;
  }
  // Released once: when the handshake is done (its thread goes on as the
  // connection's), else when its thread has ended, so that a handshake cut
  // short or failed counts until then.
  auto imHandschlag = std::make_shared<std::atomic<bool>>(true);
  // Whether the peer's pin was trusted already (not let in by an open
  // pairing window): only such a handshake gives its start back when ready.
  auto vertraut = std::make_shared<std::atomic<bool>>(false);
  const auto handschlagVorbei = [handschlaege, nummer = beginn.nummer, imHandschlag, vertraut](bool bereit) {
    if (!imHandschlag->exchange(false)) return;
    std::lock_guard<std::mutex> sperre(handschlaege->schloss);
    if (bereit) {
      handschlaege->regel.bereit(nummer, vertraut->load());
    } else {
      handschlaege->regel.ende(nummer);
    }
    handschlaege->abbrechbar.erase(nummer);
  };
  // The connection's thread, with the release as its last step.
  const auto mitEnde = [handschlagVorbei](std::function<void()> lauf) {
    return std::function<void()>([lauf = std::move(lauf), handschlagVorbei]() mutable {
      lauf();
      lauf = nullptr;  // the connection is let go first
      handschlagVorbei(false);
    });
  };

  // Set before the accept thread runs; never replaced afterwards.
  auto entscheider = [vertrauen = rahmen_.vertrauen, kopplung = rahmen_.kopplung, addr,
                      vertraut](std::span<const std::uint8_t> pin) {
    if (vertrauen->name(pin)) {
      vertraut->store(true);
      return true;
    }
    if (kopplung->nimmtUnbekannteAn()) {
      ereignis("pair.window.use", {{"pin", Trelvani::shortHex(pin)}, {"addr", addr}, {"why", "window-open"}});
      return true;
    }
    ereignis("tls.reject", {{"pin", Trelvani::shortHex(pin)}, {"addr", addr}, {"why", "unknown-pin-window-closed"}});
    return false;
  };
  auto neu = std::make_shared<Fach>(
      TLSVerbindung::erzeuge(rahmen_.kontext, angenommen.fd, angenommen.adresse, entscheider), addr, quelle);
  {
    // A newer handshake of its share may have taken its slot already; it is
    // then cut short as soon as it runs.
    std::lock_guard<std::mutex> sperre(handschlaege->schloss);
    if (handschlaege->regel.laeuft(beginn.nummer)) {
      handschlaege->abbrechbar[beginn.nummer] = Handschlaege::Abbrechbar{neu->leitung_, addr};
    } else {
      // It still counts until its thread has ended.
      neu->leitung_->brichHandschlagAb();
    }
  }
  if (starteFaden_) {
    neu->leitung_->starteFaden = [starte = starteFaden_, mitEnde](std::function<void()> lauf) {
      starte(mitEnde(std::move(lauf)));
    };
  } else {
    neu->leitung_->starteFaden = [faeden = leitungsfaeden_, schwach = std::weak_ptr<Fach>(neu), mitEnde](
                                     std::function<void()> lauf) { faeden->starte(mitEnde(std::move(lauf)), schwach); };
  }
  const std::weak_ptr<Fach> schwachesFach = neu;
  // The connection's callbacks run on its thread and may outlive the service.
  const auto poste = [schwach = weak_from_this(), q = queue_.handle()](std::function<void(Verbindungsdienst&)> schritt) {
    postIfAlive(q, schwach, std::move(schritt))();
  };
  auto& leitung = *neu->leitung_;
  leitung.beiBereit = [poste, schwachesFach, handschlagVorbei] {
    handschlagVorbei(true);
    if (auto f = schwachesFach.lock()) poste([f](Verbindungsdienst& d) { d.verbindungBereit(f); });
  };
  // The bytes keep their place among the moves of the UDP end: moves that
  // arrive after them wait until they have been handled.
  leitung.beiDaten = [poste, schwachesFach, stau = anschluss_.stau](Trelvani::Crypto::Bytes bytes) {
    auto f = schwachesFach.lock();
    if (!f) return;
    stau->reihe([&](std::uint64_t platz) {
      poste([f, platz, stau, bytes = std::move(bytes)](Verbindungsdienst& d) {
        d.anschluss_.spieleUDP();  // the moves that came before them
        {
          struct Erledigt {  // however the bytes are handled, their place is given up
            TrelvaniLeitung::Ereignisstau& stau;
            std::uint64_t platz;
            ~Erledigt() { stau.erledigt(platz); }
          } erledigt{*stau, platz};
          if (f->zweit_) {
            f->zweit_->empfange(bytes);
          } else if (f->sitzung_) {
            f->sitzung_->empfange(bytes);
          }
        }
        d.anschluss_.spieleUDP();  // the moves that waited behind them
      });
    });
  };
  poste([neu](Verbindungsdienst& d) {
    d.faecher_.insert(neu);
    d.zaehleOffen(+1);
  });
  fach = neu;
  leitung.beiEnde = [poste, schwachesFach, handschlagVorbei](const TLSVerbindung::Ende& ende) {
    // Without a waking pipe no thread ever ran: nothing is left to count.
    if (ende.art == TLSVerbindung::Ende::Art::ohneWecker) handschlagVorbei(false);
    if (auto f = schwachesFach.lock()) {
      poste([f, ende](Verbindungsdienst& d) { d.verbindungEndet(f, ende); });
    }
  };
  uebergeben = true;  // starte() closes it itself when the thread cannot start
  try {
    leitung.starte();
  } catch (...) {
    if (!imHandschlag->exchange(false)) begonnen = 0;
    throw;
  }
}

void Verbindungsdienst::zaehleOffen(int schritt) {
  offeneLeitungen_ += schritt;
  if (anschluss_.leitungen) anschluss_.leitungen(offeneLeitungen_ > 0);
}

void Verbindungsdienst::verbindungBereit(const std::shared_ptr<Fach>& fach) {
  ++angenommen_;
  if (anschluss_.bereit(fach)) ++abgewiesen_;
}

void Verbindungsdienst::verbindungEndet(const std::shared_ptr<Fach>& fach, const TLSVerbindung::Ende& wie) {
  const bool offen = faecher_.erase(fach) > 0;
  if (offen) --offeneLeitungen_;
  // A host paired in this connection's session is trusted by now.
  const auto& pin = fach->leitung_->gegenPin;
  if (fach->sitzung_ && rahmen_.vertrauen->name(pin)) bewaehre(fach->quelle_, pin);
  if (anschluss_.leitungen) anschluss_.leitungen(offeneLeitungen_ > 0);
  const Leitungsende ende = fach->ende(wie);
  if (fach->zweit_) {
    fach->zweit_->leitungBeendet(ende);
  } else if (fach->sitzung_) {
    fach->sitzung_->leitungBeendet(ende.alsSitzungsende());
  } else if (!ende.urteil() && !ende.programmende()) {
    // Refused or closed for the exit on purpose: no failure.
    ereignis("conn.fail", {{"dev", fach->adresse_},
                           {"type", "lan"},
                           {"phase", "tls"},
                           {"err", ende.text()},
                           {"pinRejected", bit(wie.abgelehnt)}});
    if (wie.abgelehnt) {
      ++pinAbgewiesen_;
      if (anschluss_.pinAbgewiesen) anschluss_.pinAbgewiesen(fach->adresse_, fach->leitung_->abgelehnterPin);
    }
  }
}

// ---------------------------------------------------------------------------
// Addresses trusted hosts came from

void Verbindungsdienst::bewaehre(const std::string& quelle, Trelvani::Crypto::ByteView pin) {
  const std::string hex = Trelvani::hexString(pin);
  std::vector<Adressablage::Eintrag> bewaehrte;
  {
    std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
    auto& regel = handschlaege_->regel;
    const auto& vorn = regel.bewaehrte();
    const bool neu =
        vorn.empty() || vorn.front().adresse != quelle || vorn.front().pins.empty() || vorn.front().pins.front() != hex;
    if (neu) regel.bewaehrt(quelle, hex);
    bewaehrte = regel.bewaehrte();
  }
  // Also when nothing is new in memory: the pin may have reached the trust
  // list's store since.
  sichereBewaehrte(bewaehrte);
}

void Verbindungsdienst::vergissAdressen(Trelvani::Crypto::ByteView pin) {
  queue_.expectMainThread("Verbindungsdienst::vergissAdressen");
  std::vector<Adressablage::Eintrag> bewaehrte;
  {
    std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
    if (!handschlaege_->regel.vergiss(Trelvani::hexString(pin))) return;
    bewaehrte = handschlaege_->regel.bewaehrte();
  }
  sichereBewaehrte(bewaehrte);
}

void Verbindungsdienst::behalteVertrauteAdressen() {
  const auto& vertrauen = rahmen_.vertrauen;
  if (!vertrauen || vertrauen->schreibenGesperrt() || vertrauen->unlesbarGefunden()) return;
  std::set<std::string> pins;
  for (const auto& e : vertrauen->eintraege()) pins.insert(e.pin);
  std::vector<Adressablage::Eintrag> bewaehrte;
  {
    std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
    auto& regel = handschlaege_->regel;
    bool geaendert = regel.behalte([&](const std::string& pin) { return pins.count(pin) > 0; });
    // With no host trusted, the addresses of unknown pins serve nobody.
    if (pins.empty()) geaendert = regel.vergiss({}) || geaendert;
    if (!geaendert) return;
    bewaehrte = regel.bewaehrte();
  }
  ereignis("trust.addrs", {{"entries", zahl(static_cast<std::int64_t>(bewaehrte.size()))},
                           {"state", "pruned"},
                           {"writable", bit(adressenSchreibbar_)}});
  sichereBewaehrte(bewaehrte);
}

void Verbindungsdienst::sichereBewaehrte(const std::vector<Adressablage::Eintrag>& bewaehrte) {
  if (!adressenOrdner_ || !adressenSchreibbar_) return;
  // A pin trusted in memory that the trust list's store does not hold is
  // gone after a restart; its addresses must not outlive it there. Pins the
  // list does not hold at all stay: pruning decides on those.
  const auto& vertrauen = rahmen_.vertrauen;
  std::vector<Adressablage::Eintrag> datei;
  datei.reserve(bewaehrte.size());
  for (const auto& e : bewaehrte) {
    Adressablage::Eintrag bleibt{e.adresse, {}};
    for (const auto& pin : e.pins) {
      if (!vertrauen || !vertrauen->nurDiesenLauf(pin)) bleibt.pins.push_back(pin);
    }
    if (e.pins.empty() || !bleibt.pins.empty()) datei.push_back(std::move(bleibt));
  }
  if (adressenGeschrieben_ == datei) return;
  if (!Adressablage::speichere(*adressenOrdner_, datei)) {
    ereignis("trust.addrs.save", {{"result", "fail"}, {"entries", zahl(static_cast<std::int64_t>(datei.size()))}});
    return;
  }
  adressenGeschrieben_ = std::move(datei);
}

Adressablage::Geladen Verbindungsdienst::ladeBewaehrte(const std::optional<std::string>& ordner) {
  queue_.expectMainThread("Verbindungsdienst::ladeBewaehrte");
  adressenOrdner_ = ordner;
  if (!adressenOrdner_) return {};
  Ablagedatei::raeumeAuf(*adressenOrdner_, Adressablage::dateiname, false);
  const auto geladen = Adressablage::lade(*adressenOrdner_);
  adressenSchreibbar_ = geladen.schreibbar;
  {
    std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
    auto& regel = handschlaege_->regel;
    for (auto it = geladen.eintraege.rbegin(); it != geladen.eintraege.rend(); ++it) {
      if (it->pins.empty()) regel.bewaehrt(it->adresse, {});
      for (auto pin = it->pins.rbegin(); pin != it->pins.rend(); ++pin) regel.bewaehrt(it->adresse, *pin);
    }
  }
  ereignis("trust.addrs", {{"entries", zahl(static_cast<std::int64_t>(geladen.eintraege.size()))},
                           {"state", geladen.zustand},
                           {"writable", bit(geladen.schreibbar)}});
  if (rahmen_.vertrauen) behalteVertrauteAdressen();  // loaded after the start
  return geladen;
}

}  // namespace TrelvaniWindowsNetz
