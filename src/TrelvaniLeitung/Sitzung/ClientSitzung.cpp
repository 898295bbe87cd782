/*
 * Carries a connection from the hello, through pairing if the peer is unknown, to the bound state
 * and a single end; phase_ decides which late callbacks still count. verarbeite turns handshake
 * steps into bytes to send, an end, or helloSteht, which binds a pinned peer at once and puts a
 * question to the user for an unknown one. binde connects the focus client and pointer source and
 * describes screen and keyboard after a delay. Failures and outside closes meet in beende, which
 * undoes these connections.
 */
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Security/Hex.h"
#include "TrelvaniLeitung/Protokoll/Adresse.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Sitzung/SitzungsText.h"

namespace TrelvaniLeitung {

using Trelvani::Edge;
using Trelvani::FocusPlacement;
using namespace SitzungsText;

// ---------------------------------------------------------------------------
// Construction

std::shared_ptr<ClientSitzung> ClientSitzung::make(Rechner rechner, Kanal kanal, Vertrauensliste& vertrauen,
                                                   Eingangsglieder eingang,
                                                   std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> zeiger,
                                                   std::function<void(const Bytes&)> sendeTCP,
                                                   std::function<void(const Sitzungsende&)> trenne,
                                                   std::function<TastaturAngabe()> tastatur,
                                                   std::shared_ptr<Zwischenablage> ablage, Umgebung umgebung,
                                                   Bytes nonce) {
  // The lock link's handler needs a weak pointer to the session, which exists only once a
  // shared_ptr owns it, so it is installed here and not in the constructor.
  auto s = std::make_shared<ClientSitzung>(Schluessel{}, std::move(rechner), std::move(kanal), vertrauen,
                                           std::move(eingang), std::move(zeiger), std::move(sendeTCP),
                                           std::move(trenne), std::move(tastatur), std::move(ablage),
                                           std::move(umgebung), std::move(nonce));
  // The lock link reports every release, also the one on expiry it finds
  // while playing; the session answers with its log line.
  s->eingang_.sperre->beiLoesung = Trelvani::ifAlive(
      s->schwach(), [](ClientSitzung& sitzung, const std::string& warum, int verworfen) {
        sitzung.sperreGeloest(warum, verworfen);
      });
  return s;
}

namespace {

Trelvani::HelloV2Configuration helloKonfiguration(const SitzungsRechner& rechner, const SitzungsKanal& kanal,
                                                  const Vertrauensliste& vertrauen, std::vector<std::uint8_t> nonce) {
  Trelvani::HelloV2Configuration c;
  c.role = Trelvani::HelloV2Configuration::Role::responder;
  c.deviceId = Trelvani::Device::generateDeviceUUID(rechner.name);
  c.deviceName = rechner.name;
  c.connectionType = Trelvani::HelloBodyV2::ConnectionType::lan;
  c.channelRole = Trelvani::HelloBodyV2::ChannelRole::control;
  c.capabilities = {Trelvani::HelloBodyV2::CapabilityFlags::udpAEAD};
  c.offerSigPubKey = rechner.signaturPunkt;
  c.binding = {kanal.exporterHello, kanal.eigenerPin, kanal.gegenPin};
  c.requirements = Trelvani::HelloSecurityRequirements::current();
  c.acceptsLegacyV1 = false;
  c.sessionNonce = std::move(nonce);
  // A snapshot from the moment the session is built. helloSteht asks the list again by the same
  // pin, and that later answer decides between binding and pairing.
  c.callerTrust = vertrauen.name(kanal.gegenPin) ? Trelvani::OneSidedPairingRule::PeerTrust::known
                                                 : Trelvani::OneSidedPairingRule::PeerTrust::unknown;
  c.enforcesTrust = true;
  c.build = rechner.build;
  return c;
}

}  // namespace

ClientSitzung::ClientSitzung(Schluessel, Rechner rechner, Kanal kanal, Vertrauensliste& vertrauen,
                             Eingangsglieder eingang, std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> zeiger,
                             std::function<void(const Bytes&)> sendeTCP, std::function<void(const Sitzungsende&)> trenne,
                             std::function<TastaturAngabe()> tastatur, std::shared_ptr<Zwischenablage> ablage,
                             Umgebung umgebung, Bytes nonce)
    : rechner_(std::move(rechner)),
      kanal_(std::move(kanal)),
      tastatur_(tastatur ? std::move(tastatur) : [] { return TastaturAngabe{}; }),
      vertrauen_(vertrauen),
      eingang_(std::move(eingang)),
      zeiger_(std::move(zeiger)),
      ablage_(std::move(ablage)),
      sendeTCP_(std::move(sendeTCP)),
      trenneLeitung_(std::move(trenne)),
      queue_(*umgebung.queue),
      fokusFabrik_(std::move(umgebung.fokusFabrik)),
      wandMs_(umgebung.wandMs ? std::move(umgebung.wandMs) : std::function<std::uint64_t()>(&Adresse::jetztMilli)),
      monotonNs_(umgebung.monotonNs ? std::move(umgebung.monotonNs)
                                    : std::function<std::uint64_t()>(&Adresse::monotonNs)),
      kopplungsFrist_(umgebung.kopplungsFrist),
      handschlag_(helloKonfiguration(rechner_, kanal_, vertrauen, std::move(nonce))),
      beginn_(queue_.clock().now()) {}

// Until the hello has delivered the peer's details the address stands in for the name, so early
// log lines and a failed hello still say who was there.
std::string ClientSitzung::gegenName() const {
  return gegenstelle_ ? gegenstelle_->deviceName : kanal_.gegenAdresse;
}

// ---------------------------------------------------------------------------
// Hello and pairing

void ClientSitzung::starte() {
  queue_.expectMainThread("ClientSitzung::starte");
  std::string version = kanal_.tlsVersion;
  // Removes every "TLSv", so "TLSv1.3" is logged as "1.3".
  for (auto pos = version.find("TLSv"); pos != std::string::npos; pos = version.find("TLSv")) version.erase(pos, 4);
  Protokoll::ereignis("tls.peer", {{"ver", version},
                                   {"pin", Trelvani::shortHex(kanal_.gegenPin)},
                                   {"addr", kanal_.gegenAdresse},
                                   {"known", bit(vertrauen_.name(kanal_.gegenPin).has_value())}});
  // The responder speaks second, so the only good answer to start is wait; any other kind means
  // the handshake could not begin.
  const auto schritt = handschlag_.start();
  if (schritt.kind != Trelvani::HelloV2Step::wait) {
    beende(Endgrund::helloStart, "hello", false);
    return;
  }
  helloTimer_ = queue_.postDelayed(helloFrist, [s = schwach()] {
    auto selbst = s.lock();
    if (!selbst) return;
    // The timer has fired, so its id is cleared before beende runs; otherwise stoppeTimer would
    // cancel an id that is no longer pending.
    selbst->helloTimer_ = 0;
    if (selbst->phase_ != Phase::hello) return;
    // The logged 2000 is helloFrist written out by hand; the two must change together.
    Protokoll::ereignis("conn.handshake.done", {{"result", "overrun"}, {"phase", "hello"}, {"ms", "2000"}});
    selbst->beende(Endgrund::helloFrist, "hello", false);
  });
}

// An id of 0 means not armed, and the id returns to 0 here, so beende can stop both timers without
// knowing which one runs.
void ClientSitzung::stoppeTimer(Trelvani::MainQueue::TimerId& id) {
  if (id != 0) queue_.cancel(id);
  id = 0;
}

// A send step leaves the hello timer running; only a done step with a result stops it. The peer is
// noted before the disposition is examined, so that the abort lines can name it.
void ClientSitzung::verarbeite(const Trelvani::HelloV2Step& schritt) {
  if (schritt.kind == Trelvani::HelloV2Step::send) {
    sendeTCP_(schritt.bytes);
    return;
  }
  if (schritt.kind != Trelvani::HelloV2Step::done || !schritt.result) return;
  const auto& ergebnis = *schritt.result;
  stoppeTimer(helloTimer_);
  // Goes out ahead of the abort branches, because beende closes the connection and the host would
  // then not get these last bytes.
  if (ergebnis.send && !ergebnis.send->empty()) sendeTCP_(*ergebnis.send);
  gegenstelle_ = ergebnis.peer;
  if (const auto* abstieg = ergebnis.disposition.downgrade()) {
    const std::string warum(Trelvani::description(*abstieg));
    Protokoll::ereignis("hello2.abort", {{"why", warum}, {"peer", gegenName()}});
    // The handshake's own timeout ends with the same reason as helloTimer_, so beiEnde sees one
    // case, whichever of the two notices first.
    if (*abstieg == Trelvani::HelloV2Downgrade::handshakeTimeout) {
      beende(Endgrund::helloFrist, "hello", false);
    } else {
      beende({Endgrund::helloAbbruch, warum}, "hello", false);
    }
    return;
  }
  if (const auto* abbruch = ergebnis.disposition.disconnect()) {
    const std::string warum = abbruch->description();
    Protokoll::ereignis("hello2.abort", {{"why", warum}, {"peer", gegenName()}});
    if (abbruch->kind == Trelvani::HelloV2Abort::unknownPairedCaller) {
      Protokoll::ereignis("pair.reject", {{"side", "client"}, {"why", "host-unknown"}, {"dev", gegenName()}});
    }
    beende({Endgrund::helloAbbruch, warum}, "hello", false);
    return;
  }
  // Bytes that followed the hello already belong to the packet stream. They wait here until
  // helloSteht has chosen: binde reads them, pairing discards them.
  hintermHello_ = ergebnis.remainder;
  helloSteht();
}

void ClientSitzung::helloSteht() {
  if (!gegenstelle_) return;
  zahlencode_ = handschlag_.shortAuthenticationString();
  const std::string name = gegenName();
  Protokoll::ereignis("hello2.done", {{"peer", name},
                                      {"caps", typText(gegenstelle_->capabilities.rawValue)},
                                      {"role", "responder"},
                                      {"ms", std::to_string(ganzeMs(jetzt() - beginn_))}});
  Protokoll::ereignis("hello2.build", {{"peer", name}, {"build", gegenstelle_->build}, {"mine", rechner_.build}});
  // Turned away before beiHello and the trust lookup, so a bulk channel is neither announced as a
  // peer nor raises a pairing question.
  if (gegenstelle_->channelRole == Trelvani::HelloBodyV2::ChannelRole::bulk) {
    Protokoll::ereignis("bulk.reject", {{"why", "nocontrol"},
                                        {"dev", name},
                                        {"pin", Trelvani::shortHex(kanal_.gegenPin)},
                                        {"path", "control"}});
    beende(Endgrund::bulkOhneSteuerung, "hello", false);
    return;
  }
  if (beiHello) beiHello(name, *zahlencode_);
  if (phase_ == Phase::beendet) return;  // the callback may end the session
  if (vertrauen_.name(kanal_.gegenPin)) {
    Protokoll::ereignis("conn.peermatch", {{"how", "pinned"}, {"dev", name}, {"pin", Trelvani::shortHex(kanal_.gegenPin)}});
    binde();
    return;
  }
  phase_ = Phase::kopplung;
  Protokoll::ereignis("conn.bind", {{"result", "deferred"}, {"why", "pairing"}, {"dev", name}});
  // The exchange empties the buffer, so after a yes binde has none of these early bytes to replay.
  verwirfUngebunden(std::exchange(hintermHello_, {}));
  Protokoll::ereignis("pair.prompt.shown", {{"dev", name}, {"pin", Trelvani::shortHex(kanal_.gegenPin)}});
  // An unanswered question does not hold the connection for ever.
  kopplungsTimer_ = queue_.postDelayed(kopplungsFrist_, [s = schwach()] {
    auto selbst = s.lock();
    if (!selbst) return;
    selbst->kopplungsTimer_ = 0;
    if (selbst->phase_ != Phase::kopplung) return;
    Protokoll::ereignis("pair.confirm", {{"side", "here"}, {"result", "timeout"}, {"dev", selbst->gegenName()}});
    selbst->beende(Endgrund::kopplungsFrist, "pairing", false);
  });
  // Comes last, with phase and timer in place, because the callback may answer at once through
  // bestaetigeKopplung, which ignores answers outside the pairing phase.
  if (beiZahlencode) beiZahlencode(name, *zahlencode_);
}

// A yes binds at once but stores no trust yet: kopplungOffen_ stays set until the host confirms
// too, and only hostHatBestaetigt records the pin. A second answer, or one after the timeout,
// finds another phase and is dropped.
void ClientSitzung::bestaetigeKopplung(bool ja) {
  queue_.expectMainThread("ClientSitzung::bestaetigeKopplung");
  if (phase_ != Phase::kopplung) return;
  stoppeTimer(kopplungsTimer_);
  Protokoll::ereignis("pair.confirm", {{"side", "here"}, {"result", ja ? "yes" : "no"}, {"dev", gegenName()}});
  if (ja) {
    kopplungOffen_ = true;
    binde();
  } else {
    beende(Endgrund::kopplungAbgelehnt, "pairing", false);
  }
}

// Completes a pairing that needs a yes from both sides. The host's counts only once this side's
// screen message is out, which binde delays by 500 ms: a confirmation 200 ms after binding is
// logged as ignored, and kopplungOffen_ stays true for a later one.
void ClientSitzung::hostHatBestaetigt() {
  if (!kopplungOffen_ || !gegenstelle_) return;
  const std::string name = gegenName();
  if (!bildschirmGesendet_) {
    Protokoll::ereignis("pair.confirm.ignored", {{"side", "there"}, {"dev", name}, {"why", "before-own-0xF9"}});
    return;
  }
  // Cleared so that a repeated confirmation returns at the top and does not store the pin again.
  kopplungOffen_ = false;
  meldeAblageAn();
  Protokoll::ereignis("pair.confirm", {{"side", "there"}, {"dev", name}});
  const bool neu = vertrauen_.merke(kanal_.gegenPin, name);
  Protokoll::ereignis("pair.trusted",
                      {{"dev", name}, {"pin", Trelvani::shortHex(kanal_.gegenPin)}, {"change", neu ? "added" : "updated"}});
  queue_.postDelayed(bildschirmVerzug, [s = schwach()] {
    if (auto selbst = s.lock()) selbst->sendeBildschirm("paired");
  });
}

void ClientSitzung::binde() {
  if (!gegenstelle_) return;
  phase_ = Phase::betrieb;
  const std::string name = gegenName();
  Protokoll::ereignis("conn.up", {{"dev", name}, {"via", "lan"}, {"addr", kanal_.gegenAdresse}});
  Protokoll::ereignis("conn.bind", {{"result", "bound"}, {"dev", name}});
  if (fokusFabrik_) {
    FokusAuftrag auftrag;
    auftrag.deviceId = rechner_.kennung();
    // The master's id is derived from its name plus a suffix: a host called "desk" gets the id
    // generated for "desk-lan".
    auftrag.masterDeviceId = Trelvani::Device::generateDeviceUUID(gegenstelle_->deviceName + "-lan");
    auftrag.localHostname = rechner_.name;
    fokus_ = fokusFabrik_(auftrag);
  }
  if (fokus_) {
    fokus_->onSendMessage([s = schwach()](const Trelvani::UUID&, const Trelvani::FocusProtocolMessage& nachricht) {
      if (auto selbst = s.lock()) selbst->sende(nachricht.toEventPacket());
    });
    fokus_->onFocusAcquired([s = schwach()](Edge kante, double y, FocusPlacement landung, double restweg, std::uint32_t) {
      if (auto selbst = s.lock()) selbst->fokusErhalten(kante, y, landung, restweg);
    });
    fokus_->onFocusLost([s = schwach()] {
      if (auto selbst = s.lock()) selbst->fokusVerloren();
    });
    fokus_->onFocusError([](const Trelvani::FocusError& fehler) {
      Protokoll::ereignis("focus.error", {{"what", fehler.errorDescription()}});
    });
    fokus_->onMasterLost([s = schwach()] {
      if (auto selbst = s.lock()) selbst->masterVerloren();
    });
  }
  // The pointer source is shared and may outlive this session, so beende sets these three handlers
  // back to null.
  if (zeiger_) {
    zeiger_->beiKante = [s = schwach()](const TrelvaniFuehrung::Kantenmeldung& m) {
      if (auto selbst = s.lock()) selbst->kante(m.kante, m.position, m.restweg);
    };
    zeiger_->beiLokalerEingabe = [s = schwach()](TrelvaniFuehrung::Geraeteklasse klasse, std::uint64_t zeitNs) {
      if (auto selbst = s.lock()) selbst->lokaleEingabe(klasse, zeitNs);
    };
    zeiger_->beiGeometrie = [s = schwach()](const TrelvaniFuehrung::Arbeitsbereich&) {
      if (auto selbst = s.lock()) selbst->sendeBildschirm("change");
    };
  }
  // Started after its handlers are set, so no report is lost, and before the leftover bytes are
  // read, so a focus message among them meets a running client.
  if (fokus_) fokus_->start();
  if (!hintermHello_.empty()) {
    // These bytes enter the framer ahead of anything received later, which keeps the stream in
    // order.
    rahmenleser_.append(hintermHello_);
    hintermHello_.clear();
    leseRahmen();
  }
  queue_.postDelayed(bildschirmVerzug, [s = schwach()] {
    auto selbst = s.lock();
    if (!selbst || selbst->phase_ != Phase::betrieb) return;
    // While pairing is open the screen message goes last, because bildschirmGesendet_ marks the
    // point from which the host's confirmation counts, and the clipboard waits for
    // hostHatBestaetigt. A known host gets the screen first and the clipboard in the same step.
    if (selbst->kopplungOffen_) {
      selbst->sendeTastatur("pairing-confirm", true);
      selbst->sendeBildschirm("pairing-confirm");
      selbst->bildschirmGesendet_ = true;
    } else {
      selbst->sendeBildschirm("bind");
      selbst->bildschirmGesendet_ = true;
      selbst->sendeTastatur("bind", false);
      selbst->meldeAblageAn();
    }
  });
}

void ClientSitzung::tastaturGeaendert() {
  queue_.expectMainThread("ClientSitzung::tastaturGeaendert");
  sendeTastatur("changed", false);
}

// ---------------------------------------------------------------------------
// The end

void ClientSitzung::leitungBeendet(const Sitzungsende& grund) {
  queue_.expectMainThread("ClientSitzung::leitungBeendet");
  // The connection is already gone, so true keeps beende from asking for it to be closed again;
  // trenne passes false.
  beende(grund, std::nullopt, true);
}

void ClientSitzung::trenne(const Sitzungsende& grund) {
  queue_.expectMainThread("ClientSitzung::trenne");
  beende(grund, std::nullopt, false);
}

// Takes effect once. phase_ becomes beendet before any teardown, so a call that comes back in from
// the focus client, the lock or the closing connection returns at the top. Input is released and
// handlers are detached before the connection is closed.
void ClientSitzung::beende(const Sitzungsende& ende, std::optional<std::string> phaseName, bool leitungSchonZu) {
  if (phase_ == Phase::beendet) return;
  const std::string grund = ende.text();
  const Phase alt = phase_;
  phase_ = Phase::beendet;
  stoppeTimer(helloTimer_);
  stoppeTimer(kopplungsTimer_);
  // A host that vanishes with a key down cannot send its release, so ending in focus is reported
  // to the chain as a loss of focus.
  if (fokusAktiv_) {
    fokusAktiv_ = false;
    Protokoll::ereignis("client.inactive", {{"why", "disconnect"}, {"reason", grund}});
    eingang_.kopf().fokusVerloren("disconnect");
    eingang_.gehalten->lassLos(grund);
  }
  if (fokus_) {
    // Stopped explicitly, since reset drops only this reference and the factory may have kept
    // another.
    fokus_->stop();
    fokus_.reset();
  }
  if (ablage_) ablage_->meldeAb(this);
  // Outside the focus test above, so the lock is released at every end. The report returns to
  // sperreGeloest through the handler set in make.
  eingang_.sperre->loese("disconnect");
  if (zeiger_) {
    zeiger_->beiKante = nullptr;
    zeiger_->beiLokalerEingabe = nullptr;
    zeiger_->beiGeometrie = nullptr;
  }
  // phase_ is already beendet, so alt tells a bound session from one that failed earlier. upS
  // counts from construction, not from binding, and so includes the hello and any wait for the
  // pairing answer.
  if (alt == Phase::betrieb) {
    Protokoll::ereignis("conn.down", {{"dev", gegenName()},
                                      {"reason", grund},
                                      {"upS", std::to_string(ganzeMs(jetzt() - beginn_) / 1000)}});
  } else {
    Protokoll::ereignis("conn.fail",
                        {{"dev", gegenName()}, {"type", "lan"}, {"phase", phaseName.value_or("hello")}, {"err", grund}});
  }
  if (!leitungSchonZu && trenneLeitung_) trenneLeitung_(ende);
  // Comes last, so an owner that looks at the session from this callback finds it ended and
  // detached.
  if (beiEnde) beiEnde(ende);
}

}  // namespace TrelvaniLeitung
