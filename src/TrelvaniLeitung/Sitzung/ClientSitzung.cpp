#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Focus/PeerIdentity.h"
#include "Trelvani/Protocol/ClipboardChunk.h"
#include "Trelvani/Protocol/FleetMessages.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/MouseYieldMessage.h"
#include "Trelvani/Security/Hex.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniLeitung/Protokoll/Adresse.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Senken/Landepunkt.h"
#include "TrelvaniLeitung/Sitzung/Hauptband.h"
#include "TrelvaniLeitung/Sitzung/Nachrichten.h"

namespace TrelvaniLeitung {

using Trelvani::Edge;
using Trelvani::EventPacket;
using Trelvani::FocusPlacement;
using TrelvaniFuehrung::Eingabe;
using TrelvaniFuehrung::Punkt;
namespace TC = Trelvani::TypeCode;

namespace {

std::string format(const char* muster, double wert) {
  char puffer[64];
  std::snprintf(puffer, sizeof puffer, muster, wert);
  return puffer;
}

std::string typText(std::uint8_t typ) {
  char puffer[8];
  std::snprintf(puffer, sizeof puffer, "0x%02X", typ);
  return puffer;
}

const char* bit(bool b) { return b ? "1" : "0"; }

std::int64_t ganzeMs(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A text the host chose, fit for a log line or a prompt: valid UTF-8 without
// control or direction-formatting characters, at most 64 characters.
std::string hostText(std::string_view text) {
  if (!Trelvani::Text::isValidUtf8(text)) return "-";
  return Trelvani::HelloDisplayName::sanitize(text, 64);
}

std::string kantenName(Edge e) { return std::string(Trelvani::description(e)); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and keyboard description

Trelvani::KeyboardInfoMessage ClientSitzung::TastaturAngabe::nachricht(const Trelvani::UUID& kennung,
                                                                       const std::string& name, std::uint64_t zeitMs,
                                                                       bool zwischenablage) const {
  Trelvani::KeyboardInfoMessage m;
  m.deviceId = kennung;
  m.layoutSourceID = layoutKennung;
  m.layoutName = layoutName;
  m.supportsCharacterKeys = zeichenweg;
  m.timestamp = zeitMs;
  m.deviceName = name;
  m.layoutFingerprint = fingerabdruck;
  m.supportsSystemKeys = sondertasten;
  m.supportsZoomGesture = false;
  m.platform = plattform;
  if (zwischenablage) m.supportsClipboard = true;
  if (fertigeZeichen && zeichenweg) m.supportsComposedCharacters = true;
  return m;
}

const std::set<std::uint8_t>& ClientSitzung::hostGestempelt() {
  static const std::set<std::uint8_t> typen{0xF0, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xFB, 0x40};
  return typen;
}

std::shared_ptr<ClientSitzung> ClientSitzung::make(Rechner rechner, Kanal kanal, Vertrauensliste& vertrauen,
                                                   std::shared_ptr<TrelvaniFuehrung::EingabeSenke> senke,
                                                   std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> zeiger,
                                                   std::function<void(const Bytes&)> sendeTCP,
                                                   std::function<void(const std::string&)> trenne,
                                                   std::function<TastaturAngabe()> tastatur,
                                                   std::shared_ptr<Zwischenablage> ablage, Umgebung umgebung,
                                                   Bytes nonce, double sperrdauer) {
  return std::make_shared<ClientSitzung>(Schluessel{}, std::move(rechner), std::move(kanal), vertrauen,
                                         std::move(senke), std::move(zeiger), std::move(sendeTCP), std::move(trenne),
                                         std::move(tastatur), std::move(ablage), std::move(umgebung),
                                         std::move(nonce), sperrdauer);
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
  c.callerTrust = vertrauen.name(kanal.gegenPin) ? Trelvani::OneSidedPairingRule::PeerTrust::known
                                                 : Trelvani::OneSidedPairingRule::PeerTrust::unknown;
  c.enforcesTrust = true;
  c.build = rechner.build;
  return c;
}

}  // namespace

ClientSitzung::ClientSitzung(Schluessel, Rechner rechner, Kanal kanal, Vertrauensliste& vertrauen,
                             std::shared_ptr<TrelvaniFuehrung::EingabeSenke> senke,
                             std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> zeiger,
                             std::function<void(const Bytes&)> sendeTCP, std::function<void(const std::string&)> trenne,
                             std::function<TastaturAngabe()> tastatur, std::shared_ptr<Zwischenablage> ablage,
                             Umgebung umgebung, Bytes nonce, double sperrdauer)
    : rechner_(std::move(rechner)),
      kanal_(std::move(kanal)),
      tastatur_(tastatur ? std::move(tastatur) : [] { return TastaturAngabe{}; }),
      vertrauen_(vertrauen),
      senke_(std::move(senke)),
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
      sperre_(sperrdauer),
      beginn_(queue_.clock().now()) {}

std::string ClientSitzung::gegenName() const {
  return gegenstelle_ ? gegenstelle_->deviceName : kanal_.gegenAdresse;
}

// ---------------------------------------------------------------------------
// Hello and pairing

void ClientSitzung::starte() {
  std::string version = kanal_.tlsVersion;
  for (auto pos = version.find("TLSv"); pos != std::string::npos; pos = version.find("TLSv")) version.erase(pos, 4);
  Protokoll::ereignis("tls.peer", {{"ver", version},
                                   {"pin", Trelvani::shortHex(kanal_.gegenPin)},
                                   {"addr", kanal_.gegenAdresse},
                                   {"known", bit(vertrauen_.name(kanal_.gegenPin).has_value())}});
  const auto schritt = handschlag_.start();
  if (schritt.kind != Trelvani::HelloV2Step::wait) {
    beende("hello-start", "hello", false);
    return;
  }
  helloTimer_ = queue_.postDelayed(helloFrist, [s = schwach()] {
    auto selbst = s.lock();
    if (!selbst) return;
    selbst->helloTimer_ = 0;
    if (selbst->phase_ != Phase::hello) return;
    Protokoll::ereignis("conn.handshake.done", {{"result", "overrun"}, {"phase", "hello"}, {"ms", "2000"}});
    selbst->beende("hello-timeout", "hello", false);
  });
}

void ClientSitzung::empfange(ByteView daten) {
  switch (phase_) {
    case Phase::hello: verarbeite(handschlag_.receive(daten)); break;
    case Phase::kopplung: verwirfUngebunden(daten); break;
    case Phase::betrieb:
      rahmenleser_.append(daten);
      leseRahmen();
      break;
    case Phase::beendet: break;
  }
}

void ClientSitzung::empfangeUDP(const EventPacket& paket) {
  if (phase_ == Phase::betrieb) verteile(paket, false);
}

void ClientSitzung::stoppeTimer(Trelvani::MainQueue::TimerId& id) {
  if (id != 0) queue_.cancel(id);
  id = 0;
}

void ClientSitzung::verarbeite(const Trelvani::HelloV2Step& schritt) {
  if (schritt.kind == Trelvani::HelloV2Step::send) {
    sendeTCP_(schritt.bytes);
    return;
  }
  if (schritt.kind != Trelvani::HelloV2Step::done || !schritt.result) return;
  const auto& ergebnis = *schritt.result;
  stoppeTimer(helloTimer_);
  if (ergebnis.send && !ergebnis.send->empty()) sendeTCP_(*ergebnis.send);
  gegenstelle_ = ergebnis.peer;
  if (const auto* abstieg = ergebnis.disposition.downgrade()) {
    const std::string warum(Trelvani::description(*abstieg));
    Protokoll::ereignis("hello2.abort", {{"why", warum}, {"peer", gegenName()}});
    beende("hello-" + warum, "hello", false);
    return;
  }
  if (const auto* abbruch = ergebnis.disposition.disconnect()) {
    const std::string warum = abbruch->description();
    Protokoll::ereignis("hello2.abort", {{"why", warum}, {"peer", gegenName()}});
    if (abbruch->kind == Trelvani::HelloV2Abort::unknownPairedCaller) {
      Protokoll::ereignis("pair.reject", {{"side", "client"}, {"why", "host-unknown"}, {"dev", gegenName()}});
    }
    beende("hello-" + warum, "hello", false);
    return;
  }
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
  if (gegenstelle_->channelRole == Trelvani::HelloBodyV2::ChannelRole::bulk) {
    Protokoll::ereignis("bulk.reject", {{"why", "nocontrol"},
                                        {"dev", name},
                                        {"pin", Trelvani::shortHex(kanal_.gegenPin)},
                                        {"path", "control"}});
    beende("bulk-nocontrol", "hello", false);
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
  verwirfUngebunden(std::exchange(hintermHello_, {}));
  Protokoll::ereignis("pair.prompt.shown", {{"dev", name}, {"pin", Trelvani::shortHex(kanal_.gegenPin)}});
  // An unanswered question does not hold the connection for ever.
  kopplungsTimer_ = queue_.postDelayed(kopplungsFrist_, [s = schwach()] {
    auto selbst = s.lock();
    if (!selbst) return;
    selbst->kopplungsTimer_ = 0;
    if (selbst->phase_ != Phase::kopplung) return;
    Protokoll::ereignis("pair.confirm", {{"side", "here"}, {"result", "timeout"}, {"dev", selbst->gegenName()}});
    selbst->beende("pairing-timeout", "pairing", false);
  });
  if (beiZahlencode) beiZahlencode(name, *zahlencode_);
}

void ClientSitzung::bestaetigeKopplung(bool ja) {
  if (phase_ != Phase::kopplung) return;
  stoppeTimer(kopplungsTimer_);
  Protokoll::ereignis("pair.confirm", {{"side", "here"}, {"result", ja ? "yes" : "no"}, {"dev", gegenName()}});
  if (ja) {
    kopplungOffen_ = true;
    binde();
  } else {
    beende("pairing-declined", "pairing", false);
  }
}

void ClientSitzung::hostHatBestaetigt() {
  if (!kopplungOffen_ || !gegenstelle_) return;
  const std::string name = gegenName();
  if (!bildschirmGesendet_) {
    Protokoll::ereignis("pair.confirm.ignored", {{"side", "there"}, {"dev", name}, {"why", "before-own-0xF9"}});
    return;
  }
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
  if (fokus_) fokus_->start();
  if (!hintermHello_.empty()) {
    rahmenleser_.append(hintermHello_);
    hintermHello_.clear();
    leseRahmen();
  }
  queue_.postDelayed(bildschirmVerzug, [s = schwach()] {
    auto selbst = s.lock();
    if (!selbst || selbst->phase_ != Phase::betrieb) return;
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

void ClientSitzung::leitungBeendet(const std::string& grund) { beende(grund, std::nullopt, true); }
void ClientSitzung::trenne(const std::string& grund) { beende(grund, std::nullopt, false); }
void ClientSitzung::tastaturGeaendert() { sendeTastatur("changed", false); }

void ClientSitzung::beende(const std::string& grund, std::optional<std::string> phaseName, bool leitungSchonZu) {
  if (phase_ == Phase::beendet) return;
  const Phase alt = phase_;
  phase_ = Phase::beendet;
  stoppeTimer(helloTimer_);
  stoppeTimer(kopplungsTimer_);
  if (fokusAktiv_) {
    fokusAktiv_ = false;
    Protokoll::ereignis("client.inactive", {{"why", "disconnect"}, {"reason", grund}});
    senke_->fokusVerloren("disconnect");
    meldeLosgelassen(grund);
  }
  if (fokus_) {
    fokus_->stop();
    fokus_.reset();
  }
  if (ablage_) ablage_->meldeAb(this);
  loeseSperre("disconnect");
  if (zeiger_) {
    zeiger_->beiKante = nullptr;
    zeiger_->beiLokalerEingabe = nullptr;
    zeiger_->beiGeometrie = nullptr;
  }
  if (alt == Phase::betrieb) {
    Protokoll::ereignis("conn.down", {{"dev", gegenName()},
                                      {"reason", grund},
                                      {"upS", std::to_string(ganzeMs(jetzt() - beginn_) / 1000)}});
  } else {
    Protokoll::ereignis("conn.fail",
                        {{"dev", gegenName()}, {"type", "lan"}, {"phase", phaseName.value_or("hello")}, {"err", grund}});
  }
  if (!leitungSchonZu && trenneLeitung_) trenneLeitung_(grund);
  if (beiEnde) beiEnde(grund);
}

// ---------------------------------------------------------------------------
// What the session sends

void ClientSitzung::sende(const EventPacket& paket) {
  if (phase_ != Phase::betrieb) return;
  if (paket.eventType == TC::heartbeat) {
    ++lebenszeichenGesendet_;
    const auto t = jetzt();
    if (letztesLebenszeichen_ && t - *letztesLebenszeichen_ < std::chrono::milliseconds(50)) {
      ++lebenszeichenZusaetzlich_;
      Protokoll::ereignis("hb.extra", {{"gapMs", std::to_string(ganzeMs(t - *letztesLebenszeichen_))},
                                       {"n", std::to_string(lebenszeichenZusaetzlich_)},
                                       {"of", std::to_string(lebenszeichenGesendet_)}});
    }
    letztesLebenszeichen_ = t;
  }
  try {
    sendeTCP_(paket.serialize());
  } catch (const Trelvani::PacketError& fehler) {
    Protokoll::ereignis("tx.drop", {{"type", typText(paket.eventType)}, {"why", fehler.what()}});
  }
}

void ClientSitzung::sendeBildschirm(const std::string& warum) {
  if (phase_ != Phase::betrieb || !zeiger_) return;
  const auto bereich = zeiger_->arbeitsbereich();
  const auto [w, h] = Hauptband::groesse(bereich);
  Trelvani::ScreenInfoMessage m;
  m.deviceId = rechner_.kennung();
  m.screenWidth = static_cast<float>(w);
  m.screenHeight = static_cast<float>(h);
  m.timestamp = wandMs_();
  sende(Trelvani::toEventPacket(m));
  Protokoll::Felder f{{"w", std::to_string(static_cast<std::int64_t>(w))},
                      {"h", std::to_string(static_cast<std::int64_t>(h))},
                      {"displays", std::to_string(bereich.bildschirme.size())},
                      {"why", warum}};
  if (bereich.bildschirme.size() >= 2) {
    const auto u = bereich.umriss();
    auto ganz = [](double v) { return std::to_string(static_cast<std::int64_t>(v)); };
    f["desk"] = ganz(u.x) + "," + ganz(u.y) + "," + ganz(u.breite) + "x" + ganz(u.hoehe);
  }
  Protokoll::ereignis("screeninfo.tx", f);
}

void ClientSitzung::sendeTastatur(const std::string& warum, bool vorDerBildschirmgroesse) {
  if (phase_ != Phase::betrieb) return;
  if (!vorDerBildschirmgroesse && !bildschirmGesendet_) return;
  const auto angabe = tastatur_();
  const auto paket =
      Trelvani::toEventPacket(angabe.nachricht(rechner_.kennung(), rechner_.name, wandMs_(), ablage_ != nullptr));
  if (paket) sende(paket.value());
  Protokoll::ereignis("kbd.layout.tx", {{"src", angabe.layoutKennung},
                                        {"name", angabe.layoutName},
                                        {"chars", bit(angabe.zeichenweg)},
                                        {"composed", bit(angabe.fertigeZeichen && angabe.zeichenweg)},
                                        {"syskeys", bit(angabe.sondertasten)},
                                        {"clipboard", bit(ablage_ != nullptr)},
                                        {"fp", angabe.fingerabdruck.value_or("-")},
                                        {"platform", angabe.plattform},
                                        {"why", warum}});
}

void ClientSitzung::meldeAblageAn() {
  if (phase_ != Phase::betrieb || kopplungOffen_ || !ablage_) return;
  ablage_->melde(this, [s = schwach()](const EventPacket& paket) {
    if (auto selbst = s.lock()) selbst->sende(paket);
  });
  ablage_->hostSchalter(ablageVorgabe_);
  if (hostProbe_ && hostProbe_->ms != 0) ablage_->hostZeit(hostProbe_->ms, hostProbe_->monotonNs);
}

void ClientSitzung::bitteUmRolle() {
  if (phase_ != Phase::betrieb) return;
  const std::uint64_t zeit = wandMs_();
  std::string text;
  try {
    text = nlohmann::json{{"requesterName", rechner_.name}, {"timestamp", zeit}}.dump();
  } catch (const nlohmann::json::exception&) {
    return;  // a name that is not UTF-8 does not encode
  }
  EventPacket paket;
  paket.eventType = TC::roleHandoverRequest;
  paket.timestamp = zeit;
  paket.payload.assign(text.begin(), text.end());
  sende(paket);
  Protokoll::ereignis("role.handover.request", {{"to", gegenName()}, {"why", "testbett"}});
}

// ---------------------------------------------------------------------------
// Dispatch

void ClientSitzung::leseRahmen() {
  while (phase_ == Phase::betrieb) {
    auto roh = rahmenleser_.nextPacket();
    if (!roh) return;
    EventPacket paket;
    try {
      paket = EventPacket::deserialize(*roh);
    } catch (const Trelvani::PacketError& fehler) {
      Protokoll::ereignis("rx.drop", {{"why", fehler.what()}, {"len", std::to_string(roh->size())}});
      continue;
    }
    verteile(paket, true);
  }
}

void ClientSitzung::verwirfUngebunden(ByteView daten) {
  if (daten.empty()) return;
  rahmenleser_.append(daten);
  while (auto roh = rahmenleser_.nextPacket()) {
    std::uint8_t typ;
    try {
      typ = EventPacket::deserialize(*roh).eventType;
    } catch (const Trelvani::PacketError&) {
      continue;
    }
    if (ueberlesen_.insert(typ).second) {
      Protokoll::ereignis("rx.ignored", {{"type", typText(typ)}, {"why", "unbound"}});
    }
  }
}

void ClientSitzung::merkeUeberlesen(std::uint8_t typ, const std::string& warum) {
  if (ueberlesen_.insert(typ).second) Protokoll::ereignis("rx.ignored", {{"type", typText(typ)}, {"why", warum}});
}

void ClientSitzung::verteile(const EventPacket& paket, bool ueberTCP) {
  const std::uint8_t typ = paket.eventType;
  std::optional<std::string> fehler;
  try {
    verteileSteuerung(paket, ueberTCP);
  } catch (const std::exception& e) {
    // A payload that does not read; anything the readers throw ends here.
    fehler = e.what();
  }
  if (ueberTCP && ablage_ && hostGestempelt().contains(typ)) {
    const std::uint64_t nun = monotonNs_();
    hostProbe_ = HostProbe{paket.timestamp, nun};
    if (ablage_->istGemeldet(this) && paket.timestamp != 0) ablage_->hostZeit(paket.timestamp, nun);
  }
  if (fehler) Protokoll::ereignis("rx.drop", {{"type", typText(typ)}, {"why", *fehler}});
}

void ClientSitzung::verteileSteuerung(const EventPacket& paket, bool ueberTCP) {
  const std::uint8_t typ = paket.eventType;
  if (!ueberTCP && !EventPacket::takenFromDatagram(typ)) return;
  const bool eingabeTyp = (typ >= TC::mouseMove && typ <= TC::scroll) || (typ >= TC::keyDown && typ <= TC::systemKey);
  if (eingabeTyp) {
    const auto eingabe = Nachrichten::eingabe(paket);
    if (!eingabe) return;
    if (fokusAktiv_) {
      spiele(*eingabe, paket.timestamp);
    } else if (eingabe->als<Eingabe::Modifier>()) {
      wartenderModifier_ = WartenderModifier{*eingabe, paket.timestamp, jetzt()};
    } else {
      merkeUeberlesen(typ, "inactive");
    }
    return;
  }
  switch (typ) {
    case TC::clipboardChunk: {
      if (!ablage_) {
        merkeUeberlesen(typ, "unused");
      } else if (!ablage_->istGemeldet(this)) {
        merkeUeberlesen(typ, "not-registered");
      } else {
        ablage_->empfangen(Trelvani::toClipboardChunk(paket), paket.timestamp);
      }
      return;
    }
    case TC::fleetSnapshot: {
      const auto m = Trelvani::toFleetSnapshotMessage(paket);
      Protokoll::ereignis("picker.fleet.rx", {{"n", std::to_string(m.machines.size())}});
      hostHatBestaetigt();
      if (fokus_) fokus_->clearLearnedWalls("fleet");
      return;
    }
    case TC::roleHandoverRefusal: {
      std::string grund = "-";
      const auto j = nlohmann::json::parse(paket.payload.begin(), paket.payload.end(), nullptr, false);
      if (j.is_object() && j.contains("reason") && j["reason"].is_string()) grund = hostText(j["reason"].get<std::string>());
      Protokoll::ereignis("role.handover.refused", {{"reason", grund}});
      return;
    }
    case TC::grantFocus: {
      const auto m = Trelvani::toGrantFocusMessage(paket);
      merkeKennung(typ, m.targetDeviceId, std::nullopt);
      if (fokus_) fokus_->handleGrantFocus(m);
      return;
    }
    case TC::releaseAck: {
      const auto m = Trelvani::toReleaseAckMessage(paket);
      merkeKennung(typ, m.deviceId, std::nullopt);
      if (fokus_) fokus_->handleReleaseAck(m);
      return;
    }
    case TC::denyRelease: {
      const auto m = Trelvani::toDenyReleaseMessage(paket);
      merkeKennung(typ, m.deviceId, std::to_string(static_cast<int>(m.reason)));
      if (fokus_) fokus_->handleDenyRelease(m);
      return;
    }
    case TC::denyFocus: {
      const auto m = Trelvani::toDenyFocusMessage(paket);
      merkeKennung(typ, m.deviceId, std::to_string(static_cast<int>(m.reason)));
      if (fokus_) fokus_->handleDenyFocus(m);
      return;
    }
    case TC::heartbeat: {
      if (!fokus_) return;
      fokus_->handleHeartbeat(Trelvani::toHeartbeatMessage(paket), ueberTCP);
      return;
    }
    case TC::heartbeatAck: {
      const auto m = Trelvani::toHeartbeatAckMessage(paket);
      merkeKennung(typ, m.ackFor, std::nullopt);
      if (fokus_) fokus_->handleHeartbeatAck(m);
      return;
    }
    case TC::focusRevoked: {
      const auto m = Trelvani::toFocusRevokedMessage(paket);
      merkeKennung(typ, m.deviceId, hostText(m.reason));
      if (fokus_) fokus_->handleFocusRevoked(m);
      return;
    }
    case TC::cueSettings: {
      const auto m = Trelvani::toCueSettingsMessage(paket);
      senke_->hostVorgabe({m.doubleClickIntervalSeconds, m.useClientKeyboardLayout});
      if (m.clipboardEnabled) ablageVorgabe_ = m.clipboardEnabled;
      if (ablage_ && ablage_->istGemeldet(this)) ablage_->hostSchalter(m.clipboardEnabled);
      auto schalter = [](const std::optional<bool>& b) { return b ? std::string(bit(*b)) : std::string("-"); };
      Protokoll::ereignis("cue.sync.rx",
                          {{"dblClickS", m.doubleClickIntervalSeconds ? format("%.2f", *m.doubleClickIntervalSeconds)
                                                                      : std::string("-")},
                           {"kbdLayout", schalter(m.useClientKeyboardLayout)},
                           {"clip", schalter(m.clipboardEnabled)}});
      return;
    }
    default: merkeUeberlesen(typ, "unused"); return;
  }
}

void ClientSitzung::merkeKennung(std::uint8_t typ, const Trelvani::UUID& kennung, std::optional<std::string> grund) {
  const auto eigene = rechner_.kennung();
  std::string art = "foreign";
  if (kennung == eigene) {
    art = "own";
  } else if (Trelvani::PeerIdentity::isSelf(kennung, eigene, rechner_.name, Trelvani::PeerIdentity::localAddresses())) {
    art = "variant";
  }
  if (typ == TC::heartbeatAck && !kennungGemeldet_.insert(std::to_string(typ) + "-" + art).second) return;
  Protokoll::Felder f{{"type", typText(typ)},
                      {"id", kennung.text().substr(0, 8)},
                      {"mine", eigene.text().substr(0, 8)},
                      {"match", art}};
  if (grund) f["reason"] = *grund;
  Protokoll::ereignis("focus.id.rx", f);
}

void ClientSitzung::spiele(const Eingabe& eingabe, std::uint64_t zeitMs) {
  const auto t = jetzt();
  if (sperre_.verwirft(eingabe, t)) return;
  if (sperre_.bis && !sperre_.aktiv(t)) loeseSperre("expired");
  merkeGehalten(eingabe);
  try {
    senke_->spiele(eingabe, zeitMs);
  } catch (const std::exception& fehler) {
    eingabeGescheitert("play", fehler.what());
  }
}

void ClientSitzung::eingabeGescheitert(const std::string& wo, const std::string& fehler) {
  Protokoll::ereignis("inject.fail", {{"at", wo}, {"err", fehler}});
  beende("sink-failed", std::nullopt, false);
}

// ---------------------------------------------------------------------------
// Focus landing, local input and hand-back

void ClientSitzung::fokusErhalten(Edge kante, double lage, FocusPlacement landung, double restweg) {
  if (phase_ != Phase::betrieb) return;
  fokusAktiv_ = true;
  const bool neu = abgabe_.erworben(kante, fokus_ ? fokus_->getCurrentToken() : std::nullopt);
  Protokoll::ereignis("client.active", {{"edge", kantenName(kante)},
                                        {"y", format("%.0f", lage)},
                                        {"placement", std::string(Trelvani::description(landung))},
                                        {"overshoot", format("%.0f", restweg)},
                                        {"resume", neu ? "0" : "1"}});
  lande(kante, lage, landung, restweg);
}

void ClientSitzung::lande(Edge kante, double lage, FocusPlacement landung, double restweg) {
  const auto t = jetzt();
  const bool haelt = sperre_.haelt(t);
  std::optional<Punkt> austritt;
  if (landung == FocusPlacement::wall && letzterAustritt_ && letzterAustritt_->kante == kante) {
    austritt = letzterAustritt_->punkt;
  }
  letzterAustritt_.reset();
  std::optional<Punkt> ziel;
  std::optional<std::string> warum;
  const bool bekannt = zeiger_ && zeiger_->positionBekannt();
  if (haelt) {
    warum = "local-hold";
  } else {
    const auto bereich = zeiger_ ? zeiger_->arbeitsbereich() : TrelvaniFuehrung::Arbeitsbereich{};
    ziel = Landepunkt::berechne(bereich, kante, lage, landung, restweg, austritt);
    if (landung == FocusPlacement::wall && !bekannt) {
      ziel.reset();
      warum = "position-unknown";
    }
  }
  Punkt p;
  try {
    p = senke_->fokusErhalten(ziel);
  } catch (const std::exception& fehler) {
    eingabeGescheitert("land", fehler.what());
    return;
  }
  const std::string placement(Trelvani::description(landung));
  Protokoll::Felder f{{"edge", kantenName(kante)},
                      {"placement", placement},
                      {"x", format("%.0f", p.x)},
                      {"y", format("%.0f", p.y)},
                      {"set", bit(ziel.has_value())},
                      {"known", bit(bekannt)}};
  if (warum) f["why"] = *warum;
  Protokoll::ereignis("cursor.land", f);
  if (landung == FocusPlacement::wall) {
    Protokoll::ereignis("focus.wall", {{"edge", kantenName(kante)},
                                       {"pos", format("%.0f", p.x) + "," + format("%.0f", p.y)},
                                       {"set", bit(ziel.has_value())}});
  }
  const int dauerMs = static_cast<int>(sperre_.dauer * 1000);
  if (haelt) {
    sperre_.schaerfeOhneHalt(t);
    meldeSperre(dauerMs, "grant-bounce", std::nullopt);
  } else if (sperre_.bis) {
    if (sperre_.aktiv(t)) meldeSperre(0, "cleared", std::nullopt);
    loeseSperre("grant");
  }
  if (wartenderModifier_) {
    const auto wartend = std::move(*wartenderModifier_);
    wartenderModifier_.reset();
    const auto alter = t - wartend.empfangen;
    const bool anwenden = alter < modifierGrundstandFrist;
    Protokoll::ereignis("mods.baseline", {{"applied", bit(anwenden)}, {"ageMs", std::to_string(ganzeMs(alter))}});
    if (anwenden) spiele(wartend.eingabe, wartend.zeitMs);
  }
}

void ClientSitzung::fokusVerloren() {
  if (!fokusAktiv_) return;
  fokusAktiv_ = false;
  Protokoll::ereignis("client.inactive", {{"why", "focus-lost"}});
  senke_->fokusVerloren("focus-lost");
  meldeLosgelassen("focus-lost");
  wartenderModifier_.reset();
}

void ClientSitzung::masterVerloren() {
  Protokoll::ereignis("client.masterlost");
  Protokoll::ereignis("link.teardown",
                      {{"peer", gegenName()}, {"reason", "hb-timeout"}, {"conns", "1"}, {"focus", bit(fokusAktiv_)}});
  beende("master-timeout", std::nullopt, false);
}

void ClientSitzung::kante(TrelvaniFuehrung::Kante k, Punkt p, double restweg) {
  if (phase_ != Phase::betrieb || !zeiger_) return;
  const double hoehe = Hauptband::abgabehoehe(zeiger_->arbeitsbereich(), p);
  const Edge e = Nachrichten::edge(k);
  letzterAustritt_ = Austritt{e, p};
  Protokoll::ereignis("edge.transfer", {{"edge", std::string(Nachrichten::name(k))},
                                        {"y", format("%.0f", hoehe)},
                                        {"x", format("%.0f", p.x)},
                                        {"overshoot", format("%.0f", restweg)},
                                        {"fired", "1"},
                                        {"known", bit(zeiger_->positionBekannt())}});
  if (fokus_) fokus_->handleEdgeDetection(e, hoehe, restweg);
}

void ClientSitzung::gibAb(TrelvaniFuehrung::Kante k) {
  if (zeiger_) kante(k, zeiger_->position(), 0);
}

std::string ClientSitzung::gibFokusZurueck(const std::string& grund) {
  Protokoll::Felder f{{"why", grund}};
  if (phase_ != Phase::betrieb || !fokus_) {
    f["result"] = "no-session";
    Protokoll::ereignis("focus.yield", f);
    return "no-session";
  }
  std::string ergebnis;
  const auto urteil = abgabe_.urteile(fokusAktiv_, fokus_->hasFocus(), fokus_->learnedWalls());
  if (const auto* a = std::get_if<Abgaberegel::Abgeben>(&urteil)) {
    abgabe_.gesendet(a->kante);
    double y = 0;
    if (zeiger_) y = zeiger_->position().y - zeiger_->arbeitsbereich().umriss().y;
    fokus_->releaseFocus(a->kante, y, FocusPlacement::center);
    f["edge"] = kantenName(a->kante);
    f["placement"] = "center";
    f["guess"] = bit(a->geraten);
    if (a->ausweicht) f["alt"] = *a->ausweicht;
    ergebnis = "sent";
  } else if (const auto* e = std::get_if<Abgaberegel::Erschoepft>(&urteil)) {
    std::vector<std::string> namen;
    for (const Edge k : abgabe_.versucht) namen.push_back(kantenName(k));
    std::sort(namen.begin(), namen.end());
    std::string liste;
    for (const auto& n : namen) liste += (liste.empty() ? "" : ",") + n;
    f["tried"] = liste;
    ergebnis = e->nurWaende ? "wall" : "exhausted";
  } else if (std::holds_alternative<Abgaberegel::OhneFokus>(urteil)) {
    ergebnis = "no-focus";
  } else {
    ergebnis = "busy";
  }
  f["result"] = ergebnis;
  Protokoll::ereignis("focus.yield", f);
  return ergebnis;
}

void ClientSitzung::lokaleEingabe(TrelvaniFuehrung::Geraeteklasse klasse, std::uint64_t zeitNs) {
  if (phase_ != Phase::betrieb) return;
  const std::uint64_t mono = monotonNs_();
  const auto verzugUs = static_cast<std::int64_t>(mono > zeitNs ? (mono - zeitNs) / 1000 : 0);
  const bool wirkt = klasse == TrelvaniFuehrung::Geraeteklasse::zeiger && fokusAktiv_;
  const auto t = jetzt();
  if (!wirkt) {
    const auto it = letzteLokaleZeile_.find(klasse);
    if (it != letzteLokaleZeile_.end() && t - it->second < std::chrono::seconds(5)) return;
  }
  letzteLokaleZeile_[klasse] = t;
  Protokoll::ereignis("local.input",
                      {{"class", klasse == TrelvaniFuehrung::Geraeteklasse::zeiger ? "pointer" : "keyboard"},
                       {"focus", bit(fokusAktiv_)},
                       {"acted", bit(wirkt)},
                       {"lagUs", std::to_string(verzugUs)}});
  if (!wirkt) return;
  sperre_.schaerfe(t);
  meldeSperre(static_cast<int>(sperre_.dauer * 1000), "local-pointer", verzugUs);
}

void ClientSitzung::meldeSperre(int holdMs, const std::string& ausloeser, std::optional<std::int64_t> verzugUs) {
  const auto t = jetzt();
  if (letzteMeldung0x60_ && letzteMeldung0x60_->holdMs == holdMs &&
      t - letzteMeldung0x60_->zeit < std::chrono::milliseconds(250)) {
    return;
  }
  letzteMeldung0x60_ = Meldung0x60{t, holdMs};
  const auto paket = Trelvani::toEventPacket(Trelvani::MouseYieldMessage{holdMs, ausloeser, wandMs_()});
  if (paket) sende(paket.value());
  Protokoll::Felder f{{"holdMs", std::to_string(holdMs)}, {"trigger", ausloeser}, {"to", gegenName()}};
  if (verzugUs) f["lagUs"] = std::to_string(*verzugUs);
  Protokoll::ereignis("yield.tx", f);
}

void ClientSitzung::loeseSperre(const std::string& warum) {
  if (!sperre_.bis) return;
  const int verworfen = sperre_.loese();
  letzteMeldung0x60_.reset();
  Protokoll::ereignis("yield.end", {{"why", warum}, {"dropped", std::to_string(verworfen)}});
}

void ClientSitzung::merkeGehalten(const Eingabe& eingabe) {
  if (const auto* m = eingabe.als<Eingabe::Maustaste>()) {
    if (m->gedrueckt) {
      gehalteneKnoepfe_.insert(m->taste);
    } else {
      gehalteneKnoepfe_.erase(m->taste);
    }
  } else if (const auto* t = eingabe.als<Eingabe::Taste>()) {
    if (t->gedrueckt) {
      gehalteneTasten_.insert(t->code);
    } else {
      gehalteneTasten_.erase(t->code);
    }
    gehalteneModifier_ = t->modifier;
  } else if (const auto* mo = eingabe.als<Eingabe::Modifier>()) {
    gehalteneModifier_ = mo->bits;
  }
}

void ClientSitzung::meldeLosgelassen(const std::string& warum) {
  if (!gehalteneTasten_.empty() || !gehalteneKnoepfe_.empty() || gehalteneModifier_ != 0) {
    Protokoll::ereignis("inject.release", {{"why", warum},
                                           {"keys", std::to_string(gehalteneTasten_.size())},
                                           {"buttons", std::to_string(gehalteneKnoepfe_.size())},
                                           {"mods", bit(gehalteneModifier_ != 0)}});
  }
  gehalteneTasten_.clear();
  gehalteneKnoepfe_.clear();
  gehalteneModifier_ = 0;
}

}  // namespace TrelvaniLeitung
