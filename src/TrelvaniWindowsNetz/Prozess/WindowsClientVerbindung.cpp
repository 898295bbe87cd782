// The client's network side: the UDP socket and the TCP listener with their
// rebuilds, the accept gate, and each accepted connection from its TLS
// handshake to the control session or a refused second connection.
//
// Threads: the accept loop runs on its own thread and calls
// starteVerbindung there; a connection whose first TLS record is not there
// yet waits in the waiting room, whose thread then starts its handshake;
// each TLS connection reports from its own thread;
// the UDP socket's receive thread opens datagrams in ClientUDP. Every one
// of them hands its result to the main queue, where the rest of this file
// runs.
#include <atomic>

#include "Trelvani/Focus/ClientFocusManager.h"
#include "Trelvani/Network/UDPSourceAddress.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Runtime/ThreadName.h"
#include "Trelvani/Security/Hex.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniLeitung/Transport/Lauscherregel.h"
#include "TrelvaniLeitung/Verbindung/Annahme.h"
#include "TrelvaniWindowsNetz/Prozess/Annahmeschleife.h"
#include "TrelvaniWindowsNetz/Prozess/Neuaufbau.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"
#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"

namespace TrelvaniWindowsNetz {

namespace P = TrelvaniDraht::Plattform;
namespace Steckdose = TrelvaniDraht::Steckdose;
namespace Lauscherregel = TrelvaniLeitung::Lauscherregel;
using namespace Prozesshilfen;
using TrelvaniLeitung::ClientSitzung;
using TrelvaniLeitung::Protokoll::ereignis;
using Trelvani::ifAlive;
using Trelvani::ifAliveOr;
using Trelvani::postIfAlive;

// ---------------------------------------------------------------------------
// UDP socket and listener

void WindowsClientProzess::starteUDP(std::shared_ptr<TrelvaniDraht::UDPSteckdose> steckdose) {
  // The receive thread opens the datagram itself; ClientUDP posts the events.
  steckdose->beiDatagramm = ifAliveOr(weak_from_this(), std::optional<Trelvani::Crypto::Bytes>{},
                                      [](WindowsClientProzess& c, auto bytes, const auto& absender, auto us) {
                                        return c.udp_.verarbeite(bytes, absender, us);
                                      });
  steckdose->beiEnde = postIfAlive(queue_, weak_from_this(),
                                   [dose = std::weak_ptr<TrelvaniDraht::UDPSteckdose>(steckdose)](
                                       WindowsClientProzess& c, std::int32_t code) {
                                     if (auto s = dose.lock()) c.udpTot(s, code);
                                   });
  steckdose->starte();
  udpSteckdose_ = std::move(steckdose);
}

namespace {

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

}  // namespace

void WindowsClientProzess::starteAnnahme(Handle lauscher) {
  if (annahmeFaden_.joinable()) annahmeFaden_.join();  // the earlier loop has already ended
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
  annahmeFaden_ = std::thread([schwach = weak_from_this(), q = &queue_, lauscher] {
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
    postIfAlive(*q, schwach, [lauscher, code](WindowsClientProzess& c) { c.lauscherTot(lauscher, code); })();
  });
}

// The two rebuilds; they capture the client plainly because it owns them
// and their scheduled attempts hold them weakly.
void WindowsClientProzess::baueNeuaufbau() {
  Neuaufbau::Art lauscher;
  lauscher.fehlerEreignis = "listen.retry";
  lauscher.portFeld = "tcp";
  lauscher.port = tcpPort_;
  lauscher.aufgeben = [this] { return endet_ || lauscher_.has_value(); };
  lauscher.versuche = [this](int versuch, std::int32_t fehler) { versucheLauscher(versuch, fehler); };
  lauscherAufbau_ = Neuaufbau::erzeuge(queue_, std::move(lauscher));

  Neuaufbau::Art udp;
  udp.fehlerEreignis = "udp.rx.retry";
  udp.portFeld = "port";
  udp.port = udpPort_;
  udp.aufgeben = [this] { return endet_ || udpSteckdose_ != nullptr; };
  udp.versuche = [this](int versuch, std::int32_t fehler) { versucheUDP(versuch, fehler); };
  udpAufbau_ = Neuaufbau::erzeuge(queue_, std::move(udp));
}

void WindowsClientProzess::versucheLauscher(int versuch, std::int32_t fehler) {
  const Handle neu = Steckdose::lausche(tcpPort_);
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
  starteAnnahme(neu);
}

void WindowsClientProzess::versucheUDP(int versuch, std::int32_t fehler) {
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

void WindowsClientProzess::lauscherTot(Handle lauscher, std::int32_t code) {
  if (endet_ || !lauscher_ || *lauscher_ != lauscher) return;
  if (vomBefehlGeschlossen_.erase(lauscher) == 0 && Lauscherregel::darfSchliessen(code, P::handleUngueltig())) {
    P::schliesse(lauscher);
  }
  lauscher_.reset();
  lauscherAufbau_->beginne(code);
}

void WindowsClientProzess::udpTot(const std::shared_ptr<TrelvaniDraht::UDPSteckdose>& steckdose, std::int32_t code) {
  if (endet_ || udpSteckdose_ != steckdose) return;
  vomBefehlGeschlossen_.erase(steckdose->fd);
  // Joins the receive thread, then closes the handle once, unless the handle
  // is no longer a socket.
  steckdose->schliesse(Lauscherregel::darfSchliessen(code, P::handleUngueltig()));
  udpVerworfenFrueher_ += steckdose->verworfen();
  udpSteckdose_.reset();
  udpAufbau_->beginne(code);
}

void WindowsClientProzess::setzeAnnahme(bool offen) {
  queue_.expectMainThread("WindowsClientProzess::setzeAnnahme");
  {
    std::lock_guard<std::mutex> sperre(annahmeSchloss_);
    annahmeOffen_ = offen;
  }
  ereignis("listen.gate",
           {{"accept", bit(offen)}, {"why", offen ? "wake" : "sleep"}, {"rejected", zahl(imSchlafAbgewiesen())}});
}

// ---------------------------------------------------------------------------
// Connection set-up

TrelvaniLeitung::SitzungsRechner WindowsClientProzess::rechner() const {
  return {einstellung.name, einstellung.build, Trelvani::Crypto::Bytes(kontext_->punkt.begin(), kontext_->punkt.end())};
}

TrelvaniLeitung::SitzungsKanal WindowsClientProzess::kanal(const Fach& fach) const {
  const auto& l = *fach.leitung;
  return {l.exporterHello, Trelvani::Crypto::Bytes(kontext_->pin.begin(), kontext_->pin.end()), l.gegenPin, l.version,
          fach.adresse};
}

// On the accept thread. Throws (std::bad_alloc) only while the socket is
// still the caller's.
void WindowsClientProzess::starteVerbindung(const P::Angenommen& angenommen) {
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
void WindowsClientProzess::beginneHandschlag(const P::Angenommen& angenommen, const std::string& quelle) noexcept {
  const auto handschlaege = handschlaege_;
  bool begonnen = false;    // holds a slot
  bool uebergeben = false;  // the connection owns the socket
  std::shared_ptr<Fach> fach;
  try {
    starteHandschlag(angenommen, quelle, begonnen, uebergeben, fach);
  } catch (const std::exception& fehler) {
    if (!uebergeben) P::schliesse(angenommen.fd);
    {
      std::lock_guard<std::mutex> sperre(handschlaege->schloss);
      if (begonnen) handschlaege->regel.ende(quelle);
      ++handschlaege->abgewiesen;
    }
    try {
      if (fach) {
        postIfAlive(queue_, weak_from_this(), [fach](WindowsClientProzess& c) {
          if (c.faecher_.erase(fach) > 0) --c.offeneLeitungen_;
          if (c.bekanntmachung_) c.bekanntmachung_->leitungen(c.offeneLeitungen_ > 0);
        })();
      }
      ereignis("conn.reject", {{"why", Vorraum::zulassungFehlgeschlagen},
                               {"addr", Steckdose::text(angenommen.adresse)},
                               {"err", Vorraum::mangel(fehler)}});
    } catch (...) {
      // Out of memory for the log line as well; the connection is refused all the same.
    }
  }
}

// The part of beginneHandschlag that may throw. Sets `begonnen` once it
// holds a slot, `uebergeben` once the socket is no longer the caller's to
// close, `fach` once the connection is on its way to the main thread.
void WindowsClientProzess::starteHandschlag(const P::Angenommen& angenommen, const std::string& quelle,
                                            bool& begonnen, bool& uebergeben, std::shared_ptr<Fach>& fach) {
  const std::string addr = Steckdose::text(angenommen.adresse);
  const auto handschlaege = handschlaege_;
  TrelvaniLeitung::Handschlagregel::Urteil urteil;
  {
    std::lock_guard<std::mutex> sperre(handschlaege->schloss);
    urteil = handschlaege->regel.beginne(quelle);
    if (urteil != TrelvaniLeitung::Handschlagregel::Urteil::ja) ++handschlaege->abgewiesen;
    begonnen = urteil == TrelvaniLeitung::Handschlagregel::Urteil::ja;
  }
  if (urteil != TrelvaniLeitung::Handschlagregel::Urteil::ja) {
    P::schliesse(angenommen.fd);
    uebergeben = true;
    ereignis("conn.reject", {{"why", TrelvaniLeitung::Handschlagregel::text(urteil)}, {"addr", addr}});
    return;
  }
  // Released once, when the handshake is done or the connection ends first.
  auto imHandschlag = std::make_shared<std::atomic<bool>>(true);
  const auto handschlagVorbei = [handschlaege, quelle, imHandschlag] {
    if (!imHandschlag->exchange(false)) return;
    std::lock_guard<std::mutex> sperre(handschlaege->schloss);
    handschlaege->regel.ende(quelle);
  };

  // Set before the accept thread runs; never replaced afterwards.
  auto entscheider = [vertrauen = vertrauen_, kopplung = kopplung_, addr](std::span<const std::uint8_t> pin) {
    if (vertrauen->name(pin)) return true;
    if (kopplung->nimmtUnbekannteAn()) {
      ereignis("pair.window.use", {{"pin", Trelvani::shortHex(pin)}, {"addr", addr}, {"why", "window-open"}});
      return true;
    }
    ereignis("tls.reject", {{"pin", Trelvani::shortHex(pin)}, {"addr", addr}, {"why", "unknown-pin-window-closed"}});
    return false;
  };
  auto neu = std::make_shared<Fach>();
  neu->adresse = addr;
  neu->quelle = quelle;
  neu->leitung = TrelvaniDraht::TLSVerbindung::erzeuge(kontext_, angenommen.fd, angenommen.adresse, entscheider);
  neu->leitung->starteFaden = dienste_.starteFaden;
  const std::weak_ptr<Fach> schwachesFach = neu;
  // The connection's callbacks run on its thread and may outlive the client.
  const auto poste = [schwach = weak_from_this(), q = &queue_](std::function<void(WindowsClientProzess&)> schritt) {
    postIfAlive(*q, schwach, std::move(schritt))();
  };
  auto& leitung = *neu->leitung;
  leitung.beiBereit = [poste, schwachesFach, handschlagVorbei] {
    handschlagVorbei();
    if (auto f = schwachesFach.lock()) poste([f](WindowsClientProzess& c) { c.verbindungBereit(f); });
  };
  // The bytes keep their place among the moves of the UDP end: moves that
  // arrive after them wait until they have been handled.
  leitung.beiDaten = [poste, schwachesFach, stau = stau_](Trelvani::Crypto::Bytes bytes) {
    auto f = schwachesFach.lock();
    if (!f) return;
    stau->reihe([&](std::uint64_t platz) {
      poste([f, platz, bytes = std::move(bytes)](WindowsClientProzess& c) {
        c.spieleUDP();  // the moves that came before them
        {
          struct Erledigt {  // however the bytes are handled, their place is given up
            TrelvaniLeitung::Ereignisstau& stau;
            std::uint64_t platz;
            ~Erledigt() { stau.erledigt(platz); }
          } erledigt{*c.stau_, platz};
          if (f->zweit) {
            f->zweit->empfange(bytes);
          } else if (f->sitzung) {
            f->sitzung->empfange(bytes);
          }
        }
        c.spieleUDP();  // the moves that waited behind them
      });
    });
  };
  poste([neu](WindowsClientProzess& c) {
    c.faecher_.insert(neu);
    ++c.offeneLeitungen_;
    if (c.bekanntmachung_) c.bekanntmachung_->leitungen(c.offeneLeitungen_ > 0);
  });
  fach = neu;
  leitung.beiEnde = [poste, schwachesFach, handschlagVorbei](const std::string& grund, bool abgelehnt) {
    handschlagVorbei();
    if (auto f = schwachesFach.lock()) {
      poste([f, grund, abgelehnt](WindowsClientProzess& c) { c.verbindungEndet(f, grund, abgelehnt); });
    }
  };
  uebergeben = true;  // starte() closes it itself when the thread cannot start
  try {
    leitung.starte();
  } catch (...) {
    begonnen = imHandschlag->exchange(false);
    throw;
  }
}
void WindowsClientProzess::verbindungBereit(const std::shared_ptr<Fach>& fach) {
  ++angenommen_;
  auto& leitung = *fach->leitung;
  if (endet_) {
    leitung.schliesse("exit");
    return;
  }
  using Art = TrelvaniLeitung::Annahme::Art;
  const bool vertraut = vertrauen_->name(leitung.gegenPin).has_value();
  if (vertraut) bewaehre(fach->quelle);
  const auto annahme = TrelvaniLeitung::Annahme::urteile(aktiv_ != nullptr, vertraut);
  if (annahme.art == Art::zweitverbindung) {
    ++abgewiesen_;
    fach->zweit = std::make_unique<TrelvaniLeitung::Zweitverbindung>(
        queue_, rechner(), kanal(*fach),
        [l = std::weak_ptr<TrelvaniDraht::TLSVerbindung>(fach->leitung)](const std::string& grund) {
          if (auto v = l.lock()) v->schliesse(grund);
        },
        zweitFrist, aktiv_->leitung->gegenPin, Trelvani::HelloV2Handshake::randomNonce());
    fach->zweit->starte();
    return;
  }
  if (annahme.art == Art::abweisen) {
    // The only refusal here: an unknown pin while a session stands.
    ++abgewiesen_;
    const std::string grund(Trelvani::code(*annahme.grund));
    ereignis("bulk.reject", {{"why", grund},
                             {"detail", "unknown-pin-while-connected"},
                             {"pin", Trelvani::shortHex(leitung.gegenPin)},
                             {"dev", fach->adresse}});
    leitung.schliesse("second-" + grund);
    return;
  }

  ClientSitzung::Umgebung umgebung;
  umgebung.queue = &queue_;
  umgebung.fokusFabrik = [q = &queue_](const TrelvaniLeitung::FokusAuftrag& a) -> std::shared_ptr<TrelvaniLeitung::SitzungsFokus> {
    Trelvani::ClientFocusManager::Environment umfeld{.mainQueue = *q, .linkHold = a.linkHold};
    return std::make_shared<TrelvaniLeitung::FokusHuelle<Trelvani::ClientFocusManager>>(
        Trelvani::ClientFocusManager::create(a.deviceId, a.masterDeviceId, a.localHostname,
                                             Trelvani::ScreenLayout(a.masterDeviceId.text()),
                                             umfeld, a.tokenTimeout, a.idleNetPacing));
  };
  const std::weak_ptr<TrelvaniDraht::TLSVerbindung> schwacheLeitung = fach->leitung;
  auto sitzung = ClientSitzung::make(
      rechner(), kanal(*fach), *vertrauen_, eingang_, zeiger_,
      [schwacheLeitung](const ClientSitzung::Bytes& bytes) {
        if (auto l = schwacheLeitung.lock()) l->sende(bytes);
      },
      [schwacheLeitung](const std::string& grund) {
        if (auto l = schwacheLeitung.lock()) l->schliesse(grund);
      },
      ifAliveOr(weak_from_this(), TastaturAngabe{}, [](WindowsClientProzess& c) { return c.tastatur_; }),
      ablageAn_ && ablage_ ? ablage_->rolle() : nullptr, std::move(umgebung),
      Trelvani::HelloV2Handshake::randomNonce());
  fach->sitzung = sitzung;
  aktiv_ = fach;
  if (transport_) transport_->verbindungSteht(leitung.eigeneAdresse);
  ereignis("conn.handshake.done", {{"result", "ok"},
                                   {"phase", "tls"},
                                   {"ms", zahl(leitung.handschlagMs)},
                                   {"cipher", leitung.chiffre},
                                   {"n", zahl(angenommen_)}});
  std::vector<Trelvani::UDPSourceAddress> startadressen;
  if (const auto quelle = Trelvani::UDPSourceAddress::from(leitung.gegenAdresse)) startadressen.push_back(*quelle);
  fach->udpSerie = udp_.setze(leitung.exporterUDP.view(), std::move(startadressen), fach->adresse);

  const std::weak_ptr<ClientSitzung> schwacheSitzung = sitzung;
  sitzung->beiZahlencode = ifAlive(weak_from_this(), [schwacheSitzung, pin = Trelvani::shortHex(leitung.gegenPin)](
                                                         WindowsClientProzess& c, const std::string& geraet,
                                                         const std::string& code) {
    auto s = schwacheSitzung.lock();
    if (!s) return;
    c.kopplung_->anfrage(s.get(), geraet, code, pin, [schwacheSitzung](bool ja) {
      auto s = schwacheSitzung.lock();
      if (!s) return;
      if (ja) {
        s->bestaetigeKopplung(true);
      } else if (s->phase() == ClientSitzung::Phase::kopplung) {
        s->bestaetigeKopplung(false);
      } else {
        s->trenne(TrelvaniLeitung::Endgrund::kopplungZurueckgezogen);
      }
    });
  });
  sitzung->beiEnde = ifAlive(weak_from_this(), [schwachesFach = std::weak_ptr<Fach>(fach)](WindowsClientProzess& c,
                                                                                            const auto& grund) {
    if (auto f = schwachesFach.lock()) c.sitzungEndet(f, grund.text());
  });
  if (einstellung.zahlencodeInsProtokoll) {
    sitzung->beiHello = [](const std::string& gegen, const std::string& code) {
      ereignis("hello2.sas", {{"peer", gegen}, {"code", code}, {"side", "client"}});
    };
  }
  if (verbundenMelder_) {
    auto zeitgeber = std::make_shared<Trelvani::MainQueue::TimerId>(0);
    *zeitgeber = queue_.repeat(std::chrono::milliseconds(100),
                               ifAlive(weak_from_this(), [schwachesFach = std::weak_ptr<Fach>(fach),
                                                          zeitgeber](WindowsClientProzess& c) {
                                 const auto f = schwachesFach.lock();
                                 if (!f || !c.beobachteBindung(*f)) c.queue_.cancel(*zeitgeber);
                               }));
  }
  sitzung->starte();
}

bool WindowsClientProzess::beobachteBindung(const Fach& fach) {
  if (aktiv_.get() != &fach || !fach.sitzung || fach.sitzung->phase() == ClientSitzung::Phase::beendet) return false;
  if (fach.sitzung->phase() != ClientSitzung::Phase::betrieb) return true;
  if (!vertrauen_->name(fach.leitung->gegenPin)) return true;  // the pairing is still being stored
  if (verbundenMelder_) verbundenMelder_(fach.sitzung->gegenName());
  return false;
}

void WindowsClientProzess::verbindungEndet(const std::shared_ptr<Fach>& fach, const std::string& grund,
                                           bool abgelehnt) {
  if (faecher_.erase(fach) > 0) --offeneLeitungen_;
  // A host paired in this connection's session is trusted by now.
  if (fach->sitzung && vertrauen_->name(fach->leitung->gegenPin)) bewaehre(fach->quelle);
  if (bekanntmachung_) bekanntmachung_->leitungen(offeneLeitungen_ > 0);
  if (fach->zweit) {
    fach->zweit->leitungBeendet(grund);
  } else if (fach->sitzung) {
    fach->sitzung->leitungBeendet(TrelvaniLeitung::Sitzungsende::ausText(grund));
  } else if (grund.rfind("second-", 0) != 0 && grund != "exit") {
    ereignis("conn.fail", {{"dev", fach->adresse},
                           {"type", "lan"},
                           {"phase", "tls"},
                           {"err", grund},
                           {"pinRejected", bit(abgelehnt)}});
  }
}

void WindowsClientProzess::sitzungEndet(const std::shared_ptr<Fach>& fach, const std::string& grund) {
  if (fach->sitzung) kopplung_->sitzungBeendet(fach->sitzung.get(), grund);
  if (aktiv_ != fach) return;
  if (fach->udpSerie) udp_.widerrufe(*fach->udpSerie);
  aktiv_.reset();
  if (transport_) transport_->verbindungWeg();
  if (verbundenMelder_) verbundenMelder_(std::nullopt);
}

void WindowsClientProzess::bewaehre(const std::string& quelle) {
  std::vector<std::string> bewaehrte;
  {
    std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
    auto& regel = handschlaege_->regel;
    if (!regel.bewaehrte().empty() && regel.bewaehrte().front() == quelle) return;  // nothing new to keep
    regel.bewaehrt(quelle);
    bewaehrte = regel.bewaehrte();
  }
  if (!adressenOrdner_ || !adressenSchreibbar_) return;
  if (!Adressablage::speichere(*adressenOrdner_, bewaehrte)) {
    ereignis("trust.addrs.save", {{"result", "fail"}, {"entries", zahl(static_cast<std::int64_t>(bewaehrte.size()))}});
  }
}

// At start, before the listener: the addresses trusted hosts came from in
// earlier runs get the kept slots at once.
void WindowsClientProzess::ladeBewaehrte() {
  if (!adressenOrdner_) return;
  Ablagedatei::raeumeAuf(*adressenOrdner_, Adressablage::dateiname, false);
  const auto geladen = Adressablage::lade(*adressenOrdner_);
  adressenSchreibbar_ = geladen.schreibbar;
  {
    std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
    for (auto it = geladen.adressen.rbegin(); it != geladen.adressen.rend(); ++it) handschlaege_->regel.bewaehrt(*it);
  }
  ereignis("trust.addrs", {{"entries", zahl(static_cast<std::int64_t>(geladen.adressen.size()))},
                           {"state", geladen.zustand},
                           {"writable", bit(geladen.schreibbar)}});
}

bool WindowsClientProzess::handschlagBewaehrt(const std::string& quelle) const {
  std::lock_guard<std::mutex> sperre(handschlaege_->schloss);
  return handschlaege_->regel.istBewaehrt(quelle);
}

}  // namespace TrelvaniWindowsNetz
