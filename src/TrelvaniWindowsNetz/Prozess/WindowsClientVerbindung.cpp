// The client's side of each connection: the connection service (its
// sockets, accept loop and connections) started and wired in, and what a
// connection whose handshake is done becomes: the control session, a
// refused second connection, or nothing. Main thread.
#include "Trelvani/Focus/ClientFocusManager.h"
#include "Trelvani/Network/UDPSourceAddress.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Security/Hex.h"
#include "TrelvaniLeitung/Verbindung/Annahme.h"
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"

namespace TrelvaniWindowsNetz {

using namespace Prozesshilfen;
using TrelvaniLeitung::ClientSitzung;
using TrelvaniLeitung::Protokoll::ereignis;
using Trelvani::ifAlive;
using Trelvani::ifAliveOr;

// Needs the client to be owned by a shared_ptr already and eingabe_ to be set: weak_from_this()
// feeds the hooks, and the input service is dereferenced at once. The hooks that call back into
// the client hold it weakly, so a late call from the connection service cannot keep it alive or
// reach a destroyed object.
void WindowsClientProzess::starteVerbindungen() {
  Verbindungsdienst::Anschluss anschluss;
  // A client that is gone counts as ending, so the fallback is true, while the one for bereit
  // below is false.
  anschluss.endet = ifAliveOr(weak_from_this(), true, [](WindowsClientProzess& c) { return c.endet_; });
  anschluss.bereit = ifAliveOr(weak_from_this(), false,
                               [](WindowsClientProzess& c, const std::shared_ptr<Fach>& f) { return c.verbindungBereit(f); });
  // There may be no coordinator when a change of open connections arrives, and then the change is
  // dropped; starteWerbung makes up for it by passing on the current state itself.
  anschluss.leitungen = ifAlive(weak_from_this(), [](WindowsClientProzess& c, bool offen) {
    if (c.bekanntmachung_) c.bekanntmachung_->leitungen(offen);
  });
  anschluss.pinAbgewiesen = ifAlive(weak_from_this(), [](WindowsClientProzess& c, const std::string& adresse,
                                                         Trelvani::Crypto::ByteView pin) {
    c.sageZuVerbindung(Konsolenzeilen::hostAbgewiesen(Trelvani::shortHex(pin), adresse, c.kopplung_->stand().warumZu,
                                                      c.einstellung.befehlsPfad.has_value()));
  });
  // A datagram goes from the receive thread straight to the input service's
  // UDP end, and its batch from there to the session: the client is not on
  // that road.
  anschluss.datagramm = eingabe_->datagrammhaken();
  anschluss.stau = eingabe_->stau();
  anschluss.spieleUDP = eingabe_->spieleHaken();
  // The set of hooks is moved into the service here, so it has to be complete before this call.
  // What starte returns goes into the stop chain.
  haltekette_.nimm(dienst_->starte({kontext_, vertrauen_, kopplung_, einstellung.tcpPort, einstellung.udpPort},
                                   std::move(anschluss)));
}

TrelvaniLeitung::SitzungsRechner WindowsClientProzess::rechner() const {
  // The name as a host sees it: the device id made from it is the one the
  // host makes from the hello's name.
  return {Konsolenzeilen::gesehenerName(einstellung.name), einstellung.build,
          Trelvani::Crypto::Bytes(kontext_->punkt.begin(), kontext_->punkt.end())};
}

// The client's own pin comes first and the peer's second. Own pin and point are copied out of the
// context here and in rechner(), so those byte strings don't depend on its lifetime.
TrelvaniLeitung::SitzungsKanal WindowsClientProzess::kanal(const Fach& fach) const {
  const auto& l = fach.leitung();
  return {l.exporterHello, Trelvani::Crypto::Bytes(kontext_->pin.begin(), kontext_->pin.end()), l.gegenPin, l.version,
          fach.adresse()};
}

// Sorts a connection with a finished handshake into one of four outcomes. It returns true when the
// connection became a second connection or was refused, and false when the client is ending or the
// connection became the control session. aktiv_ decides between these, and only sitzungEndet
// clears it again.
bool WindowsClientProzess::verbindungBereit(const std::shared_ptr<Fach>& fach) {
  const auto& leitung = fach->leitung();
  if (endet_) {
    fach->schliesse(TrelvaniLeitung::Endgrund::programmende);
    return false;
  }
  using Art = TrelvaniLeitung::Annahme::Art;
  // Known means that the store has a name for the peer's pin; the name the peer gives itself plays
  // no part. Only for a known pin is the source reported to the service as proven.
  const bool vertraut = vertrauen_->name(leitung.gegenPin).has_value();
  if (vertraut) dienst_->bewaehre(fach->quelle(), leitung.gegenPin);
  // Without a standing session even an unknown pin gets through to a session, because that is
  // where pairing takes place. With one standing, a known pin becomes a second connection and an
  // unknown one is refused.
  const auto annahme = TrelvaniLeitung::Annahme::urteile(aktiv_ != nullptr, vertraut);
  if (annahme.art == Art::zweitverbindung) {
    // aktiv_ is dereferenced for the pin of the standing session's host, so this outcome may only
    // come up while a session stands.
    fach->werdeZweit(std::make_unique<TrelvaniLeitung::Zweitverbindung>(
        queue_, rechner(), kanal(*fach), fach->schliesser(), zweitFrist, aktiv_->leitung().gegenPin,
        Trelvani::HelloV2Handshake::randomNonce()));
    fach->zweit()->starte();
    return true;
  }
  if (annahme.art == Art::abweisen) {
    // The only refusal here: an unknown pin while a session stands.
    ereignis("bulk.reject", {{"why", std::string(Trelvani::code(*annahme.grund))},
                             {"detail", "unknown-pin-while-connected"},
                             {"pin", Trelvani::shortHex(leitung.gegenPin)},
                             {"dev", fach->adresse()}});
    fach->schliesse(TrelvaniLeitung::Leitungsende::zweit(*annahme.grund));
    return true;
  }

  ClientSitzung::Umgebung umgebung;
  // The session's environment and the focus factory below hold the queue by plain pointer, so the
  // queue has to outlive the session.
  umgebung.queue = &queue_;
  umgebung.fokusFabrik = [q = &queue_](const TrelvaniLeitung::FokusAuftrag& a) -> std::shared_ptr<TrelvaniLeitung::SitzungsFokus> {
    Trelvani::ClientFocusManager::Environment umfeld{.mainQueue = *q, .linkHold = a.linkHold};
    return std::make_shared<TrelvaniLeitung::FokusHuelle<Trelvani::ClientFocusManager>>(
        Trelvani::ClientFocusManager::create(a.deviceId, a.masterDeviceId, a.localHostname,
                                             Trelvani::ScreenLayout(a.masterDeviceId.text()),
                                             umfeld, a.tokenTimeout, a.idleNetPacing));
  };
  // The clipboard role is null unless the switch is on and the clipboard object exists. The
  // keyboard details are fetched through a weak hook that yields an empty TastaturAngabe once the
  // client is gone.
  auto sitzung = ClientSitzung::make(
      rechner(), kanal(*fach), *vertrauen_, eingabe_->eingang(), eingabe_->zeiger(), fach->sender(), fach->schliesser(),
      ifAliveOr(weak_from_this(), TastaturAngabe{}, [](WindowsClientProzess& c) { return c.eingabe_->tastatur(); }),
      ablageAn_ && ablage_ ? ablage_->rolle() : nullptr, std::move(umgebung),
      Trelvani::HelloV2Handshake::randomNonce());
  fach->werdeSitzung(sitzung);
  // From here on further connections are judged against this one. It is set before starte(), so an
  // end reported during the start already finds the connection active in sitzungEndet.
  aktiv_ = fach;
  aktivAngesagt_ = false;
  // A host not yet paired gets no console line here and the flag stays false. If it is paired
  // during the session, sitzungEndet finds its name then and still prints the closing line.
  if (const auto name = vertrauen_->name(leitung.gegenPin)) {
    sageZuVerbindung(Konsolenzeilen::hostKommt(*name, fach->adresse()));
    aktivAngesagt_ = true;
  }
  if (transport_) transport_->verbindungSteht(leitung.eigeneAdresse);
  ereignis("conn.handshake.done", {{"result", "ok"},
                                   {"phase", "tls"},
                                   {"ms", zahl(leitung.handschlagMs)},
                                   {"cipher", leitung.chiffre},
                                   {"n", zahl(dienst_->angenommen())}});
  std::vector<Trelvani::UDPSourceAddress> startadressen;
  // If the peer address can't be turned into a UDP source, the series starts with an empty list of
  // addresses.
  if (const auto quelle = Trelvani::UDPSourceAddress::from(leitung.gegenAdresse)) startadressen.push_back(*quelle);
  // The series is stored on the connection so that sitzungEndet can revoke exactly this one.
  fach->setzeUdpSerie(eingabe_->udp().setze(leitung.exporterUDP.view(), std::move(startadressen), fach->adresse()));

  // The session owns the callbacks set below. A shared pointer to it inside them would form a
  // cycle and the session would never be freed, so they hold it weakly.
  const std::weak_ptr<ClientSitzung> schwacheSitzung = sitzung;
  sitzung->beiZahlencode = ifAlive(weak_from_this(), [schwacheSitzung, pin = Trelvani::shortHex(leitung.gegenPin)](
                                                         WindowsClientProzess& c, const std::string& geraet,
                                                         const std::string& code) {
    auto s = schwacheSitzung.lock();
    if (!s) return;
    // The raw session pointer serves as the key of the request; sitzungEndet passes the same
    // pointer to sitzungBeendet.
    c.kopplung_->anfrage(s.get(), geraet, code, pin, [schwacheSitzung](bool ja) {
      auto s = schwacheSitzung.lock();
      if (!s) return;
      // A yes confirms the pairing. A no during the pairing phase declines it, but a no that comes
      // in a later phase can't decline any more and disconnects the session as a withdrawn
      // pairing.
      if (ja) {
        s->bestaetigeKopplung(true);
      } else if (s->phase() == ClientSitzung::Phase::kopplung) {
        s->bestaetigeKopplung(false);
      } else {
        s->trenne(TrelvaniLeitung::Endgrund::kopplungZurueckgezogen);
      }
    });
  });
  // The connection holds the session and the session holds this callback, so the connection too is
  // captured weakly.
  sitzung->beiEnde = ifAlive(weak_from_this(), [schwachesFach = std::weak_ptr<Fach>(fach)](WindowsClientProzess& c,
                                                                                            const auto& grund) {
    if (auto f = schwachesFach.lock()) c.sitzungEndet(f, grund);
  });
  if (einstellung.zahlencodeInsProtokoll) {
    sitzung->beiHello = [](const std::string& gegen, const std::string& code) {
      ereignis("hello2.sas", {{"peer", gegen}, {"code", code}, {"side", "client"}});
    };
  }
  if (verbundenMelder_) {
    // The timer id is known only after repeat() has returned, yet the callback needs it to cancel
    // itself. Both share it through this pointer, and it is filled in before the main thread can
    // run the first tick.
    auto zeitgeber = std::make_shared<Trelvani::MainQueue::TimerId>(0);
    *zeitgeber = queue_.repeat(std::chrono::milliseconds(100),
                               ifAlive(weak_from_this(), [schwachesFach = std::weak_ptr<Fach>(fach),
                                                          zeitgeber](WindowsClientProzess& c) {
                                 const auto f = schwachesFach.lock();
                                 if (!f || !c.beobachteBindung(*f)) c.queue_.cancel(*zeitgeber);
                               }));
  }
  // Comes last, so that whatever the session reports while starting finds its callbacks set and
  // aktiv_ in place.
  sitzung->starte();
  return false;
}

// Returns true while the timer should go on asking. It stops without a report once the connection
// is no longer the active one or its session has ended, and stops after reporting the peer's name
// once the session is running and the pin is stored. The name is thus reported at most once per
// connection.
bool WindowsClientProzess::beobachteBindung(const Fach& fach) {
  if (aktiv_.get() != &fach || !fach.sitzung || fach.sitzung->phase() == ClientSitzung::Phase::beendet) return false;
  if (fach.sitzung->phase() != ClientSitzung::Phase::betrieb) return true;
  if (!vertrauen_->name(fach.leitung().gegenPin)) return true;  // the pairing is still being stored
  if (verbundenMelder_) verbundenMelder_(fach.sitzung->gegenName());
  return false;
}

// Pairing hears of the end first, even if the connection is not the active one, so that an open
// request does not outlast its session.
void WindowsClientProzess::sitzungEndet(const std::shared_ptr<Fach>& fach, const TrelvaniLeitung::Sitzungsende& grund) {
  if (fach->sitzung) kopplung_->sitzungBeendet(fach->sitzung.get(), grund);
  // The end of a connection that is not active must not touch the state of the one that is. This
  // also stops a repeated call for the same connection, since aktiv_ is already empty by then.
  if (aktiv_ != fach) return;
  if (fach->udpSerie()) eingabe_->udp().widerrufe(*fach->udpSerie());
  // Cleared before the reports below, so the next finished handshake can become a session again.
  // The caller's shared pointer keeps fach valid for the rest of the method.
  aktiv_.reset();
  // A paired host's session (or one paired in it) ends with a line; at the
  // exit the client's own last line says why.
  const auto name = vertrauen_->name(fach->leitung().gegenPin);
  // The flag covers a host that was announced but whose name has left the store since; the stored
  // name covers one paired during the session. A host that was never paired comes and goes without
  // a line.
  if (!endet_ && (aktivAngesagt_ || name)) {
    // Falls back from the stored name to the name the session knows, and without a session to the
    // address.
    const std::string wer = name ? *name : fach->sitzung ? fach->sitzung->gegenName() : fach->adresse();
    sageZuVerbindung(Konsolenzeilen::hostGeht(wer, grund));
  }
  aktivAngesagt_ = false;
  if (transport_) transport_->verbindungWeg();
  // An empty value tells the listener that no host is bound any more, even if none had been
  // reported before.
  if (verbundenMelder_) verbundenMelder_(std::nullopt);
}

}  // namespace TrelvaniWindowsNetz
