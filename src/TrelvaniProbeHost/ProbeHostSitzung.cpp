/*
 * Plays the host's side of one connection to a client and records how the client behaves. TCP
 * bytes first feed the handshake and after it the frame reader, whose packets behandle passes to
 * one handler per message type; mouse moves and echo requests travel separately as sealed UDP
 * datagrams. phase_ runs from hello through warteAufClient to betrieb and ends in beendet, and it
 * decides what may be sent or received. wechsel_ holds the one focus round in progress and is
 * advanced by client messages, by heartbeats and by the deadlines that the periodic tick checks.
 * Starting, feeding TCP bytes and closing are expected on the main thread.
 */
#include "TrelvaniProbeHost/ProbeHostSitzung.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Focus/HeartbeatPacing.h"
#include "Trelvani/Network/UDPAEADKeyMaterial.h"
#include "Trelvani/Network/UDPEchoWire.h"
#include "Trelvani/Protocol/ClipboardChunk.h"
#include "Trelvani/Protocol/CueMessages.h"
#include "Trelvani/Protocol/FleetMessages.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/MouseYieldMessage.h"
#include "Trelvani/Protocol/RoleHandoverMessages.h"
#include "Trelvani/Security/Hex.h"
#include "Trelvani/Text/Unicode.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniLeitung/Protokoll/Adresse.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniProbeHost/Wechselmuster.h"

namespace TrelvaniProbeHost {

using namespace Trelvani;
using Trelvani::UUID;  // not the platform's
namespace Protokoll = TrelvaniLeitung::Protokoll;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

// Deadlines are looked at once per interval, so a limit of 2 s may be noticed about a quarter of a
// second late.
constexpr auto kTakt = milliseconds(250);
// One step of the movement pattern per interval: the ten steps into the client's screen take about
// 200 ms.
constexpr auto kBewegungsTakt = milliseconds(20);
constexpr auto kStueckAbstand = milliseconds(8);

using Protokoll::format;
using Protokoll::zahl;
// Cuts towards zero instead of rounding: 1.2345 s gives 1234 ms.
std::int64_t ganzeMs(double sekunden) { return static_cast<std::int64_t>(sekunden * 1000.0); }

// The shortest text that reads back to the same number, with a fraction.
std::string kurzDezimal(double wert) {
  // to_chars writes 3.0 as "3", so ".0" is appended; "2.5" stays as it is. The search for "e" and
  // "n" keeps the suffix away from exponents as well as from "inf" and "nan".
  char puffer[64];
  auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert);
  if (fehler != std::errc()) return format("%g", wert);
  std::string text(puffer, ende);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string ganzzahlText(double wert) {
  // Infinity and NaN have no whole number and become "-". Finite values are clamped before the
  // cast, because converting a double outside the range of int64 is undefined behaviour. 1920.7
  // becomes "1920".
  if (!std::isfinite(wert)) return "-";
  return std::to_string(static_cast<std::int64_t>(std::trunc(std::clamp(wert, -9.0e18, 9.0e18))));
}

std::string artText(ClipboardContentType t) { return std::string(Trelvani::description(t)); }

std::string hex16(std::uint64_t v) {
  // Sixteen digits and the terminating zero. Leading zeros are kept, so sums in different log
  // lines can be compared as text.
  char puffer[17];
  std::snprintf(puffer, sizeof puffer, "%016llx", static_cast<unsigned long long>(v));
  return puffer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and lifecycle

std::shared_ptr<ProbeHostSitzung> ProbeHostSitzung::erzeuge(Einstellung einstellung, Kanal kanal, Sender sendeTCP,
                                                            Sender sendeUDP,
                                                            std::function<void(const std::string&)> trenne,
                                                            MainQueue& queue, Uhr uhr, std::optional<Bytes> nonce) {
  // The session has to be owned by a shared_ptr, because its timers and delayed sends take weak
  // references through weak_from_this.
  return std::shared_ptr<ProbeHostSitzung>(new ProbeHostSitzung(std::move(einstellung), std::move(kanal),
                                                                std::move(sendeTCP), std::move(sendeUDP),
                                                                std::move(trenne), queue, std::move(uhr),
                                                                std::move(nonce)));
}

namespace {
HelloV2Configuration helloKonfiguration(const ProbeHostSitzung::Einstellung& e, const ProbeHostSitzung::Kanal& k,
                                       std::optional<ProbeHostSitzung::Bytes> nonce) {
  using Caps = HelloBodyV2::CapabilityFlags;
  HelloV2Configuration c;
  c.role = HelloV2Configuration::Role::initiator;
  c.deviceId = Device::generateDeviceUUID(e.name);
  c.deviceName = e.name;
  c.connectionType = HelloBodyV2::ConnectionType::lan;
  c.channelRole = HelloBodyV2::ChannelRole::control;
  // Exactly one of the two pairing flags is set: pairingDial when this connection is meant to
  // pair, pairedCall otherwise.
  c.capabilities = {static_cast<std::uint8_t>(Caps::udpAEAD | Caps::bulk | Caps::fileDragBack | Caps::fileDrop |
                                              (e.kopplung ? Caps::pairingDial : Caps::pairedCall))};
  c.offerSigPubKey = e.signaturPunkt;
  // Ties the hello to this TLS connection through its exporter value and the pins of both ends.
  c.binding = HelloV2ChannelBinding{k.exporterHello, k.eigenerPin, k.gegenPin};
  c.requirements = HelloSecurityRequirements::current();
  c.acceptsLegacyV1 = false;
  // A nonce handed in by the caller makes the hello repeatable; otherwise each session draws a
  // random one.
  c.sessionNonce = nonce ? *nonce : HelloV2Handshake::randomNonce();
  c.callerTrust = OneSidedPairingRule::PeerTrust::known;
  c.enforcesTrust = false;
  c.build = e.build;
  return c;
}
}  // namespace

// The parameters carry the same names as the members and have been moved from by the time the
// later initialisers run, hence this->einstellung and this->kanal there. udpEingang_ is built
// before the body fills in absent clocks, so it receives an empty clock function when the caller
// gave none.
ProbeHostSitzung::ProbeHostSitzung(Einstellung einstellung, Kanal kanal, Sender sendeTCP, Sender sendeUDP,
                                   std::function<void(const std::string&)> trenne, MainQueue& queue, Uhr uhr,
                                   std::optional<Bytes> nonce)
    : einstellung(std::move(einstellung)),
      kanal(std::move(kanal)),
      sendeTCP_(std::move(sendeTCP)),
      sendeUDP_(std::move(sendeUDP)),
      trenneLeitung_(std::move(trenne)),
      queue_(queue),
      uhr_(std::move(uhr)),
      handschlag_(helloKonfiguration(this->einstellung, this->kanal, std::move(nonce))),
      udpKanal_(std::make_shared<UDPAEADChannel>()),
      udpEingang_(udpKanal_, uhr_.monotonNs ? UDPAEADInbound::ClockNs(uhr_.monotonNs) : UDPAEADInbound::ClockNs{}),
      kopplungOffen_(this->einstellung.kopplung) {
  // The fallback clocks capture the queue's clock and not the session, so that clock has to
  // outlive them. Seconds and nanoseconds then come from the same source and agree with the
  // queue's timers.
  const Clock* clock = &queue.clock();
  if (!uhr_.sekunden) uhr_.sekunden = [clock] { return std::chrono::duration<double>(clock->now()).count(); };
  if (!uhr_.monotonNs)
    uhr_.monotonNs = [clock] { return static_cast<std::uint64_t>(clock->now().count()); };
  if (!uhr_.wandMikro) uhr_.wandMikro = &TrelvaniLeitung::Adresse::jetztMikro;
  // Base for the handshake duration and for the uptime reported at the end, which therefore
  // includes the time before the client was ready.
  beginn_ = jetzt();
}

ProbeHostSitzung::~ProbeHostSitzung() {
  // The callbacks hold weak references and would do nothing after this point; cancelling keeps the
  // repeating timers from running on in the queue.
  queue_.cancel(takt_);
  queue_.cancel(bewegungsTakt_);
}

UUID ProbeHostSitzung::eigeneKennung() const { return Device::generateDeviceUUID(einstellung.name); }
// Differs from the id the client uses for itself: for a target named "pc" this is the id of
// "pc-lan", while clientKennung, after a hello from "pc", gives the id of "pc". Grants and the
// fleet picture use this one; denials and revocations sent without a client message to answer use
// clientKennung.
UUID ProbeHostSitzung::zielKennung() const { return Device::generateDeviceUUID(einstellung.zielName + "-lan"); }

UUID ProbeHostSitzung::clientKennung() const {
  if (gegenstelle_) return Device::generateDeviceUUID(gegenstelle_->deviceName);
  return zielKennung();
}

std::string ProbeHostSitzung::peerName(const std::string& ersatz) const {
  return gegenstelle_ ? gegenstelle_->deviceName : ersatz;
}

// 64-bit FNV-1a: each byte is mixed in before the multiplication, which wraps modulo 2^64. Empty
// input returns the start value. Sent and received clipboard content goes through the same
// function, so the sums in both log events are comparable.
std::uint64_t ProbeHostSitzung::pruefsumme(ByteView bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// While muted, tick, sende and sendeBewegung return early, so heartbeats, echoes and deadline
// checks pause as well; incoming data is still handled. Setting the same state again reports
// nothing.
void ProbeHostSitzung::setzeStumm(bool an) {
  if (an == stumm_) return;
  stumm_ = an;
  Protokoll::ereignis("probe.mute", {{"on", Protokoll::bit(an)}});
}

void ProbeHostSitzung::starte() {
  queue_.expectMainThread("ProbeHostSitzung::starte");
  std::string version = kanal.tlsVersion;
  // Searches from the start again after each removal, so "TLSv1.3" is logged as "1.3".
  for (auto at = version.find("TLSv"); at != std::string::npos; at = version.find("TLSv")) version.erase(at, 4);
  Protokoll::ereignis("tls.peer", {{"ver", version}, {"pin", shortHex(kanal.gegenPin)}, {"addr", kanal.gegenAdresse}});
  // The UDP keys are set up before the first hello bytes leave, so the sealed channel is in place
  // before the client can answer.
  verschluessele();
  verarbeite(handschlag_.start());
  // The handshake's first step may already have ended the session. Starting the timer then would
  // leave it running, since beende has done its cancelling.
  if (phase_ == Phase::beendet) return;
  std::weak_ptr<ProbeHostSitzung> schwach = weak_from_this();
  takt_ = queue_.repeat(kTakt, [schwach] {
    if (auto s = schwach.lock()) s->tick();
  });
}

void ProbeHostSitzung::verarbeite(const HelloV2Step& step) {
  switch (step.kind) {
    case HelloV2Step::send:
      sendeTCP_(step.bytes);
      return;
    case HelloV2Step::wait:
      return;
    case HelloV2Step::done:
      break;
  }
  if (!step.result) return brichHelloAb("kein-peer");
  const HelloV2Result& r = *step.result;
  // The closing handshake bytes go out before the verdict is examined, so the client gets them
  // even when the connection is refused right after. The peer is also stored first, which lets
  // beende report the name from the hello.
  if (r.send) sendeTCP_(*r.send);
  gegenstelle_ = r.peer;
  if (const auto* d = r.disposition.downgrade()) return brichHelloAb(std::string(description(*d)));
  if (const auto* a = r.disposition.disconnect()) return brichHelloAb(a->description());
  if (!r.peer) return brichHelloAb("kein-peer");

  const auto& peer = *r.peer;
  // Once this is set, beende reports a failure before betrieb as phase "bind" instead of "hello".
  zahlencode_ = handschlag_.shortAuthenticationString();
  phase_ = Phase::warteAufClient;
  Protokoll::ereignis("hello2.done", {{"peer", peer.deviceName},
                                      {"caps", Protokoll::typText(peer.capabilities.rawValue)},
                                      {"role", "initiator"},
                                      {"ms", zahl(ganzeMs(jetzt() - beginn_))}});
  Protokoll::ereignis("hello2.build", {{"peer", peer.deviceName}, {"build", peer.build}, {"mine", einstellung.build}});
  // A hello holds no more of a name than its encoding and the reader's cut
  // keep: the expected name is compared cut the same way.
  const std::string erwartet = HelloDisplayName::sanitize(HelloBodyV2::encodedName(einstellung.zielName));
  // The comparison ignores case, and a mismatch is recorded without ending the session.
  if (Text::lowercased(peer.deviceName) != Text::lowercased(erwartet)) {
    Protokoll::ereignis("probe.namemismatch", {{"hello", peer.deviceName}, {"bonjour", einstellung.zielName}});
    zahlen_.unerwartet.push_back("name-im-hello-ungleich-bonjour");
  }
  if (beiHello) beiHello(*zahlencode_);
  // The callback may have closed the session.
  if (phase_ == Phase::beendet) return;
  // One read can hold the end of the hello together with the first frames. These bytes have to
  // reach the frame reader before later ones, or the stream would have a gap.
  if (!r.remainder.empty()) {
    rahmenleser_.append(r.remainder);
    leseRahmen();
  }
}

void ProbeHostSitzung::brichHelloAb(const std::string& warum) {
  Protokoll::ereignis("hello2.abort", {{"why", warum}, {"peer", einstellung.zielName}});
  beende("hello-" + warum, false);
}

void ProbeHostSitzung::empfange(ByteView bytes) {
  queue_.expectMainThread("ProbeHostSitzung::empfange");
  // The phase decides who owns the bytes: the handshake until it is done, the frame reader
  // afterwards. Data that arrives after the end is dropped.
  switch (phase_) {
    case Phase::hello:
      verarbeite(handschlag_.receive(bytes));
      return;
    case Phase::warteAufClient:
    case Phase::betrieb:
      rahmenleser_.append(bytes);
      leseRahmen();
      return;
    case Phase::beendet:
      return;
  }
}

void ProbeHostSitzung::leseRahmen() {
  // The phase is checked for each packet, because handling one may end the session while more
  // frames are waiting in the buffer.
  while (phase_ != Phase::beendet) {
    auto roh = rahmenleser_.nextPacket();
    if (!roh) return;
    EventPacket packet;
    try {
      packet = EventPacket::deserialize(*roh);
    } catch (const PacketError&) {
      // The reader has already taken this frame out, so the loop records it and goes on with the
      // next one.
      zahlen_.unerwartet.push_back("rahmen-unlesbar");
      continue;
    }
    behandle(packet);
  }
}

void ProbeHostSitzung::meldeBereit() {
  // Ready means that both the screen size and a first heartbeat have arrived, in either order;
  // both handlers call this and the later message completes the pair. bereitGemeldet_ limits the
  // report to once per session.
  if (bereitGemeldet_ || !clientBildschirm_ || !letztesLebenszeichen_ || phase_ == Phase::beendet) return;
  bereitGemeldet_ = true;
  // Set before the callback, so that the callback can call gibFokus, which refuses to work outside
  // betrieb.
  phase_ = Phase::betrieb;
  Protokoll::ereignis("conn.up", {{"dev", peerName()}, {"via", "lan"}, {"addr", kanal.gegenAdresse}});
  if (beiClientBereit) beiClientBereit();
}

void ProbeHostSitzung::schliesseKopplung(const std::string& wie) {
  kopplungOffen_ = false;
  Protokoll::ereignis("pair.confirm", {{"side", "here"}, {"dev", peerName()}, {"how", wie}});
  Protokoll::ereignis("pair.trusted", {{"dev", peerName()}, {"pin", shortHex(kanal.gegenPin)}});
}

void ProbeHostSitzung::bestaetigeKopplung() {
  // This side can confirm only after the client has, which bildschirmEmpfangen infers from the
  // client's screen info. Calling too early or a second time does nothing. The settings and the
  // fleet picture held back there are sent now.
  if (!kopplungOffen_ || !clientHatBestaetigt_) return;
  schliesseKopplung("probe-later");
  sendeEinstellungenUndFlottenbild();
  meldeBereit();
}

void ProbeHostSitzung::tick() {
  // Echoes start as soon as the hello is done, so the UDP path can be known before the client is
  // ready. Heartbeats and deadlines wait for betrieb.
  if ((phase_ != Phase::warteAufClient && phase_ != Phase::betrieb) || stumm_) return;
  echoTakt();
  endpunktTakt();
  if (phase_ != Phase::betrieb) return;
  lebenszeichenTakt();
  // True means that the session has just been ended, so no focus deadline may be judged any more.
  if (pruefeLebenszeichenFrist()) return;
  pruefeWechselFrist();
}

// The line is already closed here, so beende must not ask for it to be closed again; trenne is the
// counterpart for an end decided on this side.
void ProbeHostSitzung::leitungBeendet(const std::string& grund) {
  queue_.expectMainThread("ProbeHostSitzung::leitungBeendet");
  beende(grund, true);
}
void ProbeHostSitzung::trenne(const std::string& grund) {
  queue_.expectMainThread("ProbeHostSitzung::trenne");
  beende(grund, false);
}

void ProbeHostSitzung::beende(const std::string& grund, bool leitungSchonZu) {
  if (phase_ == Phase::beendet) return;
  const Phase alt = phase_;
  // The phase changes before anything else runs, so a call back into the session from
  // trenneLeitung_ or beiEnde finds it ended and cannot repeat the shutdown. The old phase is kept
  // to tell a lost connection from one that never became ready.
  phase_ = Phase::beendet;
  queue_.cancel(takt_);
  takt_ = 0;
  stoppeBewegung();
  // Takes back the session that verschluessele published to the channel shared with the UDP
  // receiver.
  if (udpSitzung_) udpKanal_->withdraw(udpSitzung_->serial());
  const std::string dev = peerName(einstellung.zielName);
  if (alt == Phase::betrieb) {
    Protokoll::ereignis("conn.down", {{"dev", dev}, {"reason", grund}, {"upS", zahl(static_cast<std::int64_t>(jetzt() - beginn_))}});
  } else {
    Protokoll::ereignis("conn.fail", {{"dev", dev},
                                      {"type", "lan"},
                                      {"phase", zahlencode_ ? "bind" : "hello"},
                                      {"err", grund}});
  }
  if (!leitungSchonZu && trenneLeitung_) trenneLeitung_(grund);
  if (beiEnde) beiEnde(grund);
}

void ProbeHostSitzung::sende(const EventPacket& packet) {
  // Frames must not mix with the hello bytes, which verarbeite therefore writes straight to
  // sendeTCP_. A packet refused here is dropped without notice and is not queued for later.
  if (phase_ == Phase::hello || phase_ == Phase::beendet || stumm_) return;
  try {
    const auto bytes = packet.serialize();
    sendeTCP_(bytes);
  } catch (const PacketError&) {
    // A payload the length field cannot carry is not sent.
  }
}

// ---------------------------------------------------------------------------
// Incoming client messages

void ProbeHostSitzung::behandle(const EventPacket& packet) {
  // The decoders throw PacketError on a bad payload, and the catch below ends the handling of that
  // one message only. Unknown types are recorded as unexpected and do not close the connection.
  try {
    switch (packet.eventType) {
      case TypeCode::clipboardChunk:
        return ablageEmpfangen(packet);
      case TypeCode::roleHandoverRequest:
        return uebergabeAbweisen();
      case TypeCode::mouseYield: {
        const auto m = toMouseYieldMessage(packet);
        zahlen_.mausVorrang.push_back(m.holdMs);
        Protokoll::ereignis("yield.rx", {{"from", peerName()}, {"holdMs", zahl(m.holdMs)}, {"trigger", m.trigger}});
        return;
      }
      case TypeCode::focusAcquired:
        return fokusErhalten(packet);
      case TypeCode::releaseFocus:
        return freigabeEmpfangen(packet);
      case TypeCode::heartbeat:
        return lebenszeichenEmpfangen(packet);
      case TypeCode::heartbeatAck:
        ++zahlen_.bestaetigungen;
        return;
      case TypeCode::screenInfo:
        return bildschirmEmpfangen(packet);
      case TypeCode::keyboardInfo:
        return tastaturEmpfangen(packet);
      default:
        zahlen_.unerwartet.push_back("typ-" + Protokoll::typText(packet.eventType));
        return;
    }
  } catch (const PacketError&) {
    // A message that does not decode is dropped.
  }
}

void ProbeHostSitzung::pruefeKennung(const UUID& kennung, const std::string& typ) {
  if (!gegenstelle_) return;
  // The expected id comes from the name in the hello, without the "-lan" suffix of zielKennung. A
  // mismatch is counted and logged, and the caller goes on with the message.
  const UUID erwartet = Device::generateDeviceUUID(gegenstelle_->deviceName);
  if (kennung == erwartet) return;
  ++zahlen_.kennungFalsch;
  Protokoll::ereignis("probe.idmismatch", {{"in", typ}, {"got", kennung.text()}, {"want", erwartet.text()}});
}

// Records a missed deadline for the result and logs it; whether the round or the session ends is
// up to the caller.
void ProbeHostSitzung::verletzung(const std::string& was, const std::string& detail) {
  zahlen_.fristverletzungen.push_back(was + ": " + detail);
  Protokoll::ereignis("probe.deadline", {{"what", was}, {"detail", detail}});
}

void ProbeHostSitzung::lebenszeichenEmpfangen(const EventPacket& packet) {
  const auto hb = toHeartbeatMessage(packet);
  pruefeKennung(hb.deviceId, "0xF6");
  ++zahlen_.lebenszeichen;
  const double t = jetzt();
  // Two heartbeats less than 50 ms apart count as a duplicate. The largest gap is updated from the
  // old time, so both lines must run before the new time is stored.
  if (letztesLebenszeichen_ && t - *letztesLebenszeichen_ < 0.05) ++zahlen_.lebenszeichenDoppelt;
  if (letztesLebenszeichen_) zahlen_.lebenszeichenLuecke = std::max(zahlen_.lebenszeichenLuecke, t - *letztesLebenszeichen_);
  letztesLebenszeichen_ = t;
  // Arms the silence deadline again, so a later silence is reported anew.
  fristGemeldet_ = false;
  // A heartbeat without an interval counts as one per second; 30000 ms gives 30.0. The value sets
  // the silence deadline and feeds the pacing of this side's own heartbeats.
  const double takt = hb.intervalMs ? *hb.intervalMs / 1000.0 : 1.0;
  if (takt != angekuendigterTakt_) {
    Protokoll::ereignis("host.clienthb", {{"ivMs", zahl(static_cast<std::int64_t>(std::llround(takt * 1000)))},
                                          {"was", zahl(static_cast<std::int64_t>(std::llround(angekuendigterTakt_ * 1000)))},
                                          {"hasFocus", Protokoll::bit(hb.hasFocus)}});
    angekuendigterTakt_ = takt;
  }
  if (takt > 1.0) ++zahlen_.lebenszeichenRuhig;
  // May finish a focus round and run its callback, which can end the session; hence the phase
  // check that follows.
  wechselLebenszeichen(hb);
  if (phase_ == Phase::beendet) return;
  sende(toEventPacket(HeartbeatAckMessage{eigeneKennung(), hb.deviceId, wandMs()}));
  meldeBereit();
}

void ProbeHostSitzung::bildschirmEmpfangen(const EventPacket& packet) {
  const auto info = toScreenInfoMessage(packet);
  pruefeKennung(info.deviceId, "0xF9");
  clientBildschirm_ = Groesse{info.screenWidth, info.screenHeight};
  Protokoll::ereignis("screeninfo.rx", {{"w", ganzzahlText(info.screenWidth)}, {"h", ganzzahlText(info.screenHeight)}});
  // During an open pairing the client's first screen info is taken as its confirmation. Without
  // automatic confirmation the method stops here, and bestaetigeKopplung sends the rest later.
  // Once pairing is closed, each further screen info brings settings and fleet picture again, now
  // with the new size.
  if (kopplungOffen_) {
    if (!clientHatBestaetigt_) {
      clientHatBestaetigt_ = true;
      Protokoll::ereignis("pair.confirm", {{"side", "there"}, {"dev", peerName()}});
    }
    if (!bestaetigtVonSelbst) return;
    schliesseKopplung("probe-auto");
  }
  sendeEinstellungenUndFlottenbild();
  meldeBereit();
}

void ProbeHostSitzung::tastaturEmpfangen(const EventPacket& packet) {
  const auto info = toKeyboardInfoMessage(packet);
  const bool ablage = info.supportsClipboard.value_or(false);
  Protokoll::ereignis("kbd.layout.rx", {{"src", info.layoutSourceID},
                                        {"chars", Protokoll::bit(info.supportsCharacterKeys)},
                                        {"composed", Protokoll::bit(info.supportsComposedCharacters.value_or(false))},
                                        {"platform", info.platform.value_or("-")},
                                        {"clipboard", Protokoll::bit(ablage)},
                                        {"before", clientBildschirm_ ? "-" : "screeninfo"},
                                        {"pairing", kopplungOffen_ ? "open" : "-"}});
  // The latest message counts, and a missing statement means no. sendeAblage refuses unforced
  // content until this is true.
  clientNimmtAblage_ = ablage;
}

void ProbeHostSitzung::ablageEmpfangen(const EventPacket& packet) {
  ClipboardChunk stueck;
  try {
    stueck = toClipboardChunk(packet);
  } catch (const PacketError&) {
    Protokoll::ereignis("clip.rx", {{"result", "decode-failed"}});
    return;
  }
  if (kopplungOffen_) Protokoll::ereignis("clip.rx", {{"result", "before-pairing"}});
  // accept returns nothing until the transfer is complete. It gets the packet's own time for the
  // content and the monotonic clock for its bookkeeping, so changes of the wall clock do not
  // disturb the latter.
  auto fertig = ablageSammler_.accept(stueck, packet.timestamp, nanoseconds(uhr_.monotonNs()));
  if (!fertig) return;
  const std::uint64_t summe = pruefsumme(fertig->payload);
  // The difference of two wall times: a sender time beyond the signed range
  // is recorded as the largest lead.
  const std::uint64_t jetztMs = wandMs();
  std::int64_t voraus;
  // The smaller time is taken from the larger one, because an unsigned difference would wrap. A
  // sender time of 5000 at local time 4000 gives 1000; 4000 at 4500 gives -500.
  if (fertig->timestamp >= jetztMs) {
    const std::uint64_t d = fertig->timestamp - jetztMs;
    voraus = d > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(d);
  } else {
    // Capped before the sign is changed, so the negated value fits the signed type.
    voraus = -static_cast<std::int64_t>(std::min<std::uint64_t>(jetztMs - fertig->timestamp, INT64_MAX));
  }
  ablageEmpfangen_.push_back({static_cast<std::int64_t>(fertig->payload.size()), summe, voraus});
  const std::string text(fertig->payload.begin(), fertig->payload.end());
  Protokoll::ereignis("clip.rx", {{"result", "received"},
                                  {"bytes", zahl(static_cast<std::int64_t>(fertig->payload.size()))},
                                  {"type", artText(fertig->type)},
                                  {"chunks", zahl(stueck.total)},
                                  {"sum", hex16(summe)},
                                  {"aheadMs", zahl(voraus)},
                                  {"utf8", Protokoll::bit(Text::isValidUtf8(text))}});
}

void ProbeHostSitzung::uebergabeAbweisen() {
  Protokoll::ereignis("role.handover.request.rx", {{"from", peerName()}});
  const auto packet =
      toEventPacket(RoleHandoverRefusalMessage{"probe-host: ein Linux-Rechner kann nicht steuern", wandMs()});
  // A packet without a payload would carry no reason, so none is sent.
  if (packet.payload.empty()) return;
  sende(packet);
}

std::int64_t ProbeHostSitzung::nimmLuecke() {
  // Reads and clears the largest gap, so each call covers the time since the last one. The silence
  // still running is included: with 1.2 s recorded and the last heartbeat 4 s ago the result is
  // 4000.
  double luecke = std::exchange(zahlen_.lebenszeichenLuecke, 0.0);
  if (letztesLebenszeichen_ && phase_ != Phase::beendet) luecke = std::max(luecke, jetzt() - *letztesLebenszeichen_);
  return ganzeMs(luecke);
}

bool ProbeHostSitzung::pruefeLebenszeichenFrist() {
  if (!letztesLebenszeichen_ || fristGemeldet_) return false;
  // Two and a half announced intervals, but at least 3 s: an interval of 1 s gives 3 s, one of 30
  // s gives 75 s.
  const double frist = std::max(angekuendigterTakt_ * 2.5, 3.0);
  const double alter = jetzt() - *letztesLebenszeichen_;
  if (alter <= frist) return false;
  // One report per silence; the next heartbeat clears the flag. The method returns true only if it
  // ended the session, otherwise the silence is just recorded.
  fristGemeldet_ = true;
  if (trenntBeiFrist) {
    const std::string client = peerName(einstellung.zielName);
    Protokoll::ereignis("host.linkdead", {{"client", client},
                                          {"ageMs", zahl(ganzeMs(alter))},
                                          {"deadlineMs", zahl(ganzeMs(frist))},
                                          {"holder", clientHatFokus() ? "client" : "host"}});
    Protokoll::ereignis("host.linkdrop", {{"client", client}, {"why", "hb-timeout"}});
    beende("hb-timeout", false);
    return true;
  }
  verletzung("lebenszeichen", "alter=" + format("%.1f", alter) + "s frist=" + kurzDezimal(frist) + "s");
  return false;
}

// ---------------------------------------------------------------------------
// Focus rounds

void ProbeHostSitzung::gibFokus() {
  // One round at a time: a second call while a round is open does nothing, since wechsel_ can hold
  // just one token.
  if (phase_ != Phase::betrieb || wechsel_.art != Wechsel::Art::keiner) return;
  const UUID token = UUID::random();
  ++zahlen_.wechselBegonnen;
  // Cleared before the heartbeat at the end of this method, which is to tell the client at once
  // that the host no longer holds the focus.
  hostHatFokus_ = false;
  wechsel_ = Wechsel{Wechsel::Art::gewaehrt, token, jetzt(), 0, 0};
  sende(toEventPacket(GrantFocusMessage{zielKennung(), token, Edge::right, 300.0f, FocusPlacement::edge, 5.0f, 0, wandMs()}));
  Protokoll::ereignis("focus.grant.tx", {{"to", einstellung.zielName}, {"n", zahl(zahlen_.wechselBegonnen)}});
  sendeEigenesLebenszeichen();
}

void ProbeHostSitzung::fokusErhalten(const EventPacket& packet) {
  const auto m = toFocusAcquiredMessage(packet);
  pruefeKennung(m.deviceId, "0xF1");
  // The token ties the answer to the current grant. An answer to an older grant, or one arriving
  // after the deadline closed the round, is recorded and changes nothing.
  if (wechsel_.art != Wechsel::Art::gewaehrt || wechsel_.token != m.tokenId) {
    zahlen_.unerwartet.push_back("0xF1-ohne-GRANT");
    return;
  }
  const double t = jetzt();
  const std::int64_t ms = ganzeMs(t - wechsel_.seit);
  zahlen_.erhaltenMs.push_back(ms);
  Protokoll::ereignis("focus.acquired", {{"from", peerName()}, {"ms", zahl(ms)}});
  // The token deadline starts at this moment. Left at 0, the last sign of the token would look as
  // old as the clock itself and could be reported as missing at the next tick.
  wechsel_ = Wechsel{Wechsel::Art::aktiv, wechsel_.token, 0, 0, t};
  tokenFristGemeldet_ = false;
  starteBewegung();
}

void ProbeHostSitzung::starteBewegung() {
  // Two timers at once would run the pattern at double speed, and the first could no longer be
  // cancelled.
  stoppeBewegung();
  std::weak_ptr<ProbeHostSitzung> schwach = weak_from_this();
  bewegungsTakt_ = queue_.repeat(kBewegungsTakt, [schwach] {
    if (auto s = schwach.lock()) s->bewegungsTick();
  });
}

void ProbeHostSitzung::stoppeBewegung() {
  queue_.cancel(bewegungsTakt_);
  bewegungsTakt_ = 0;
}

void ProbeHostSitzung::wechselZuEnde(bool ok, const std::string& grund) {
  // The state is cleared before the callback, so the callback can start the next round with
  // gibFokus right away. Rounds that end well increase wechselFertig at the place where they
  // finish.
  wechsel_ = Wechsel{};
  hostHatFokus_ = true;
  if (beiWechselEnde) beiWechselEnde(ok, grund);
}

// Each call performs one step of the round. Steps 0 to 9 move into the client's screen and step 10
// sends the inputs; after that the pointer either travels back or, with fokusHalten, stays. On the
// way back the client's release normally arrives and freigabeEmpfangen stops the timer.
void ProbeHostSitzung::bewegungsTick() {
  if (wechsel_.art != Wechsel::Art::aktiv) return stoppeBewegung();
  const std::int64_t s = wechsel_.schritt;
  wechsel_.schritt = s + 1;
  const Wechselmuster muster(sanft);
  const std::uint64_t ms = wandMs();
  if (s < 10) {
    const auto h = muster.hin();
    return sendeBewegung(h.dx, h.dy);
  }
  if (!fokusHalten) {
    if (s == 10) {
      for (const auto& e : muster.eingaben(ms)) sendeEingabe(e);
      return;
    }
    if (s < muster.endeDesRueckwegs()) {
      const auto z = muster.zurueck();
      return sendeBewegung(z.dx, z.dy);
    }
    // The whole way back is done and no release has come. The revocation must be sent first,
    // because wechselZuEnde clears the token it carries.
    stoppeBewegung();
    Protokoll::ereignis("probe.norelease", {{"n", zahl(zahlen_.wechselBegonnen)}});
    sende(toEventPacket(FocusRevokedMessage{clientKennung(), wechsel_.token, "Probe: kein RELEASE", ms}));
    return wechselZuEnde(false, "kein-release");
  }
  if (s == 10) {
    // A hold without pressed keys is still logged, with zeros, so the log shows in both cases when
    // holding began.
    if (sanft || haltenOhneTasten) {
      Protokoll::ereignis("probe.hold", {{"keys", "0"}, {"buttons", "0"}, {"mods", "0"}});
    } else {
      for (const auto& e : Wechselmuster::halteFolge(ms)) sendeEingabe(e);
      Protokoll::ereignis("probe.hold", {{"keys", "1"}, {"buttons", "1"}, {"mods", "1"}});
    }
    return;
  }
  if (haltenOhneTasten) return;
  // With a step of 20 ms this is a move every 500 ms. The direction alternates, step 25 by -4 and
  // step 50 by +4, so the pointer stays near its place while traffic goes on.
  if (s % 25 == 0) sendeBewegung(s % 50 == 0 ? 4.0f : -4.0f, 0);
}

void ProbeHostSitzung::sendeBewegung(float dx, float dy) {
  // Moves travel over sealed UDP only; without UDP keys they are dropped and not sent over TCP
  // instead.
  if (stumm_ || !udpSitzung_) return;
  EventPacket packet;
  try {
    packet = toEventPacket(InputEvent::MouseMove{dx, dy, wandMs()});
  } catch (const PacketError&) {
    return;
  }
  const auto versiegelt = udpSitzung_->seal(UDPAEAD::Subtype::event, packet.serialize());
  if (!versiegelt) return;
  if (sendeUDP_) sendeUDP_(*versiegelt);
  ++zahlen_.bewegungenGesendet;
  // Makes echoTakt switch to its shorter interval.
  letzterMausverkehr_ = jetzt();
}

void ProbeHostSitzung::sendeEingabe(const InputEvent& event) {
  try {
    sende(toEventPacket(event));
  } catch (const PacketError&) {
    return;
  }
  ++zahlen_.eingabenGesendet;
}

void ProbeHostSitzung::freigabeEmpfangen(const EventPacket& packet) {
  const auto m = toReleaseFocusMessage(packet);
  pruefeKennung(m.deviceId, "0xF2");
  const std::uint64_t ms = wandMs();
  // A release for another token, or outside an active round, is refused with the ids the client
  // sent, so it can match the refusal to its request. The current round is left as it was.
  if (wechsel_.art != Wechsel::Art::aktiv || wechsel_.token != m.tokenId) {
    zahlen_.unerwartet.push_back("0xF2-ohne-Fokus");
    sende(toEventPacket(DenyReleaseMessage{m.deviceId, m.tokenId, DenyReason::invalidToken, ms}));
    return;
  }
  stoppeBewegung();
  Protokoll::ereignis("focus.release.rx", {{"edge", std::string(description(m.edge))},
                                           {"placement", std::string(description(m.placement))},
                                           {"y", format("%.1f", m.mouseY)},
                                           {"overshoot", format("%.1f", m.overshootPx)}});
  // Every n-th round is refused as if no machine lay beyond the edge: a value of 3 does so in
  // rounds 3, 6 and 9. Values below 1 switch this off, and testing that first also avoids a
  // division by zero.
  if (wandJedes >= 1 && zahlen_.wechselBegonnen % wandJedes == 0) {
    sende(toEventPacket(DenyReleaseMessage{m.deviceId, wechsel_.token, DenyReason::endOfChain, ms}));
    // The client is now expected to keep the focus. wechselLebenszeichen waits for a heartbeat
    // that proves it, and seit starts the 3 s limit.
    wechsel_ = Wechsel{Wechsel::Art::wand, wechsel_.token, jetzt(), 0, 0};
    return;
  }
  sende(toEventPacket(ReleaseAckMessage{m.deviceId, wechsel_.token, std::nullopt, ms}));
  wechsel_ = Wechsel{};
  // Has to precede the heartbeat, which reports this flag and chooses its interval by it.
  hostHatFokus_ = true;
  sendeEigenesLebenszeichen();
  ++zahlen_.wechselFertig;
  // The grant led over the host's right edge, so the way back is expected over the client's left
  // one. Another edge still counts as success but is named in the result. The callback comes last,
  // since it may begin a new round.
  if (beiWechselEnde) beiWechselEnde(true, m.edge == Edge::left ? "ok" : "ok-andere-kante");
}

void ProbeHostSitzung::wechselLebenszeichen(const HeartbeatMessage& hb) {
  switch (wechsel_.art) {
    case Wechsel::Art::aktiv:
      // A heartbeat renews the deadline only if it claims the focus with the token of this round;
      // one with a different token or none lets the time run on.
      if (hb.hasFocus && hb.tokenId && *hb.tokenId == wechsel_.token) {
        wechsel_.letztesTokenZeichen = jetzt();
        tokenFristGemeldet_ = false;
      }
      return;
    case Wechsel::Art::entzogen:
      // Final step after a refused release: the first heartbeat without focus shows that the
      // client obeyed the revocation. It counts as a finished wall check and as a finished round.
      if (hb.hasFocus) return;
      wechsel_ = Wechsel{};
      hostHatFokus_ = true;
      sendeEinstellungenUndFlottenbild();
      sendeEigenesLebenszeichen();
      ++zahlen_.wandFertig;
      ++zahlen_.wechselFertig;
      if (beiWechselEnde) beiWechselEnde(true, "ok");
      return;
    case Wechsel::Art::wand:
      // Waits for the client to show that it kept the focus and the same token after the refusal.
      // Only then is the focus revoked, which leads from wand to entzogen.
      if (!hb.hasFocus || !hb.tokenId || *hb.tokenId != wechsel_.token) return;
      Protokoll::ereignis("focus.wall.kept", {{"by", peerName()}});
      sende(toEventPacket(FocusRevokedMessage{hb.deviceId, wechsel_.token, "Probe: Entzug nach Wand", wandMs()}));
      wechsel_ = Wechsel{Wechsel::Art::entzogen, wechsel_.token, jetzt(), 0, 0};
      return;
    case Wechsel::Art::keiner:
    case Wechsel::Art::gewaehrt:
      return;
  }
}

void ProbeHostSitzung::holeFokusZurueck() {
  // Ends an active round from this side: the client gets a release acknowledgement it did not ask
  // for, and the round counts as finished without waiting for its reaction.
  if (wechsel_.art != Wechsel::Art::aktiv) return;
  stoppeBewegung();
  sende(toEventPacket(ReleaseAckMessage{clientKennung(), wechsel_.token, std::nullopt, wandMs()}));
  Protokoll::ereignis("focus.takeback.tx", {{"from", einstellung.zielName}});
  wechsel_ = Wechsel{};
  hostHatFokus_ = true;
  sendeEigenesLebenszeichen();
  ++zahlen_.wechselFertig;
  if (beiWechselEnde) beiWechselEnde(true, "ok-zurueckgeholt");
}

// Each waiting state has its own limit, and going over it closes the round as failed. The active
// state is the exception: a missing token is reported once and the round continues.
void ProbeHostSitzung::pruefeWechselFrist() {
  const double t = jetzt();
  switch (wechsel_.art) {
    case Wechsel::Art::gewaehrt:
      if (t - wechsel_.seit <= 2.0) return;
      verletzung("acquired", "kein 0xF1 nach 2 s");
      // Tells the client that the grant is void. A late 0xF1 then meets no open grant and is
      // recorded as unexpected.
      sende(toEventPacket(DenyFocusMessage{clientKennung(), wechsel_.token, DenyReason::timeout, wandMs()}));
      return wechselZuEnde(false, "kein-acquired");
    case Wechsel::Art::aktiv:
      if (t - wechsel_.letztesTokenZeichen <= 5.0 || tokenFristGemeldet_) return;
      tokenFristGemeldet_ = true;
      verletzung("token", "kein Lebenszeichen mit Token seit 5 s");
      return;
    case Wechsel::Art::wand:
      if (t - wechsel_.seit <= 3.0) return;
      verletzung("wand", "nach DENY_RELEASE kein Lebenszeichen mit Fokus binnen 3 s");
      return wechselZuEnde(false, "wand-nicht-gehalten");
    case Wechsel::Art::entzogen:
      if (t - wechsel_.seit <= 3.0) return;
      verletzung("entzug", "nach FOCUS_REVOKED kein Lebenszeichen ohne Fokus binnen 3 s");
      return wechselZuEnde(false, "entzug-nicht-befolgt");
    case Wechsel::Art::keiner:
      return;
  }
}

void ProbeHostSitzung::sendeKlick(MouseButton knopf, int anzahl) {
  // Inputs make sense only while the client holds the focus; the other input methods test the same
  // state.
  if (wechsel_.art != Wechsel::Art::aktiv) return;
  const std::uint64_t ms = wandMs();
  // A press and a release per click, all with the same time stamp. A count of zero or less sends
  // nothing.
  for (int i = 0; i < anzahl; ++i) {
    sendeEingabe(InputEvent::MouseDown{knopf, 0, 0, ms});
    sendeEingabe(InputEvent::MouseUp{knopf, 0, 0, ms});
  }
}

// Sends one half of a keystroke. Nothing here remembers pressed keys, so the caller must send the
// matching release; sendeTaste sends both halves at once and without modifiers.
void ProbeHostSitzung::sendeTastenschritt(std::uint16_t keyCode, bool gedrueckt, std::uint32_t modifier) {
  if (wechsel_.art != Wechsel::Art::aktiv) return;
  const EventFlags bits(modifier);
  if (gedrueckt) return sendeEingabe(InputEvent::KeyDown{keyCode, bits, std::nullopt, wandMs()});
  sendeEingabe(InputEvent::KeyUp{keyCode, bits, std::nullopt, wandMs()});
}

void ProbeHostSitzung::sendeModifier(std::uint32_t modifier) {
  if (wechsel_.art != Wechsel::Art::aktiv) return;
  sendeEingabe(InputEvent::FlagsChanged{EventFlags(modifier), wandMs()});
}

// The result says that the client holds the focus, not that the datagram left; sendeBewegung can
// still drop it.
bool ProbeHostSitzung::bewege(float dx, float dy) {
  if (wechsel_.art != Wechsel::Art::aktiv) return false;
  sendeBewegung(dx, dy);
  return true;
}

void ProbeHostSitzung::sendeTaste(std::uint16_t keyCode) {
  if (wechsel_.art != Wechsel::Art::aktiv) return;
  const std::uint64_t ms = wandMs();
  sendeEingabe(InputEvent::KeyDown{keyCode, EventFlags{}, std::nullopt, ms});
  sendeEingabe(InputEvent::KeyUp{keyCode, EventFlags{}, std::nullopt, ms});
}

bool ProbeHostSitzung::sendeRollen(std::int16_t dx, std::int16_t dy) {
  if (wechsel_.art != Wechsel::Art::aktiv) return false;
  sendeEingabe(InputEvent::Scroll{dx, dy, wandMs()});
  return true;
}

// ---------------------------------------------------------------------------
// The host's own messages

void ProbeHostSitzung::sendeEigenesLebenszeichen() {
  const double beginn = jetzt();
  // Announces the interval the client may expect: 30 s while the host has the focus, 1 s while the
  // client has it.
  const double takt = hostHatFokus_ ? 30.0 : 1.0;
  sende(toEventPacket(HeartbeatMessage{eigeneKennung(), hostHatFokus_, std::nullopt, wandMs(),
                                       HeartbeatLiveness::wire(takt)}));
  // Stored with the focus state, so lebenszeichenTakt can tell whether the focus has changed
  // since. Heartbeats sent directly at a focus change count here too and delay the next regular
  // one.
  zuletztGesendet_ = Gesendet{beginn, hostHatFokus_};
  ++zahlen_.eigeneLebenszeichen;
}

void ProbeHostSitzung::lebenszeichenTakt() {
  // The pacing rule takes instants; the session's monotonic seconds serve,
  // since only their differences count.
  const auto alsDatum = [](double sekunden) {
    // 1.5 s becomes 1,500,000 microseconds, rounded to the nearest one.
    return Date(std::chrono::microseconds(static_cast<std::int64_t>(std::llround(sekunden * 1e6))));
  };
  const double t = jetzt();
  std::optional<HostHeartbeatPacing::LastSent> zuletzt;
  if (zuletztGesendet_) zuletzt = HostHeartbeatPacing::LastSent{alsDatum(zuletztGesendet_->at), zuletztGesendet_->hasFocus};
  std::optional<Date> client;
  if (letztesLebenszeichen_) client = alsDatum(*letztesLebenszeichen_);
  if (!HostHeartbeatPacing::shouldSend(true, hostHatFokus_, zuletzt, client, angekuendigterTakt_, alsDatum(t), 30.0))
    return;
  // Holds even approved heartbeats to one per second while the focus is unchanged. With the last
  // one at 10.0 s, a tick at 10.25 s sends nothing unless the focus has moved since.
  if (zuletztGesendet_ && t - zuletztGesendet_->at < 1.0 && zuletztGesendet_->hasFocus == hostHatFokus_) return;
  sendeEigenesLebenszeichen();
}

void ProbeHostSitzung::sendeEinstellungen(std::optional<bool> ablageAn) {
  CueSettingsMessage m;
  m.cursorArrivalStyle = "irisRings";
  m.dimMode = "flash";
  m.dimStrength = 0.5;
  m.cueDurationSeconds = 1.5;
  m.timestamp = wandMs();
  // Empty means that the message makes no statement about the clipboard; only sendeAblageSchalter
  // passes a value.
  m.clipboardEnabled = ablageAn;
  if (auto p = toEventPacket(m); p.ok()) sende(p.value());
}

void ProbeHostSitzung::sendeEinstellungenUndFlottenbild() {
  sendeEinstellungen(std::nullopt);
  const auto& b = einstellung.bildschirm;
  // Until the client has told its size, 1920 by 1080 stands in for it. The client is placed
  // directly right of the host: with a host width of 2560 it begins at x = 2560, matching the
  // right edge used in gibFokus.
  const Groesse client = clientBildschirm_.value_or(Groesse{1920, 1080});
  const std::string clientAnzeige = gegenstelle_ ? gegenstelle_->deviceName : einstellung.zielName;
  std::vector<FleetMachine> maschinen{
      FleetMachine::make(eigeneKennung(), einstellung.name, einstellung.name, 0, 0, b.breite, b.hoehe, true, true),
      FleetMachine::make(zielKennung(), einstellung.zielName, clientAnzeige, b.breite, 0, client.breite, client.hoehe,
                         false, true),
  };
  if (auto p = toEventPacket(FleetSnapshotMessage::make(std::move(maschinen), zielKennung(), wandMs())); p.ok())
    sende(p.value());
  Protokoll::ereignis("picker.fleet.tx", {{"n", "2"}});
}

void ProbeHostSitzung::sendeAblageSchalter(bool an) {
  sendeEinstellungen(an);
  Protokoll::ereignis("cue.sync.tx", {{"clip", Protokoll::bit(an)}});
}

bool ProbeHostSitzung::sendeAblage(const std::string& text, bool erzwungen, std::optional<std::uint64_t> zeitMs) {
  // Both tests are needed, because betrieb can be reached with the pairing still open: a screen
  // info and a heartbeat are enough for it.
  if (phase_ != Phase::betrieb || kopplungOffen_) {
    Protokoll::ereignis("clip.skip", {{"why", "unverified"}});
    return false;
  }
  // Forcing skips only this test, so content can be sent to a client that did not announce
  // clipboard support; the one above still applies.
  if (!erzwungen && !clientNimmtAblage_) {
    Protokoll::ereignis("clip.skip", {{"why", "not-announced"}});
    return false;
  }
  const Bytes bytes(text.begin(), text.end());
  auto stuecke = ClipboardChunk::chunks(bytes, ClipboardContentType::utf8PlainText, UUID::random());
  // No chunks means that the content was refused; the log tells empty text from text that is too
  // large.
  if (!stuecke) {
    Protokoll::ereignis("clip.tx", {{"result", bytes.empty() ? "skipped-empty" : "too-large"},
                                    {"bytes", zahl(static_cast<std::int64_t>(bytes.size()))}});
    return false;
  }
  ++ablageGesendet_;
  Protokoll::ereignis("clip.tx", {{"result", "sent"},
                                  {"bytes", zahl(static_cast<std::int64_t>(bytes.size()))},
                                  {"chunks", zahl(static_cast<std::int64_t>(stuecke->size()))},
                                  {"sum", hex16(pruefsumme(bytes))}});
  // One time for the whole transfer, taken before the delayed sends, so the chunks agree however
  // long sending takes. The caller can set a different one.
  const std::uint64_t zeit = zeitMs.value_or(wandMs());
  auto pakete = std::make_shared<std::vector<EventPacket>>();
  for (const auto& s : *stuecke) pakete->push_back(toEventPacket(s, zeit));
  sendeStuecke(std::move(pakete), 0);
  // True means that sending has begun; later chunks are lost if the session leaves betrieb.
  return true;
}

void ProbeHostSitzung::sendeStuecke(std::shared_ptr<std::vector<EventPacket>> stuecke, std::size_t ab) {
  // Sends one chunk and schedules the next 8 ms later, so five chunks spread over at least 32 ms
  // and other messages can pass in between. The vector is handed from step to step, while the weak
  // reference lets the chain end with the session.
  if (ab >= stuecke->size() || phase_ != Phase::betrieb) return;
  sende((*stuecke)[ab]);
  if (ab + 1 >= stuecke->size()) return;
  std::weak_ptr<ProbeHostSitzung> schwach = weak_from_this();
  queue_.postDelayed(kStueckAbstand, [schwach, stuecke = std::move(stuecke), ab]() mutable {
    if (auto s = schwach.lock()) s->sendeStuecke(std::move(stuecke), ab + 1);
  });
}

void ProbeHostSitzung::sendeUeberlesbares() {
  const std::uint64_t ms = wandMs();
  const Bytes leer{'{', '}'};
  // These frames are well formed, but their payload is an empty JSON object.
  sende(EventPacket{TypeCode::roleHandover, ms, leer});
  sende(EventPacket{TypeCode::fleetWake, ms, leer});
  sende(EventPacket{0x4E, ms, leer});
  sende(toEventPacket(SwitchCueMessage{einstellung.zielName, ms}));
  const std::uint8_t magie = static_cast<std::uint8_t>(EventPacket::magicNumber >> 8);
  const Bytes streu{0x00, magie, 0x13, 0x37};
  // Loose bytes, not a frame, so they bypass sende. Among them is the high byte of the frame's
  // magic number, which confronts the client's reader with a possible frame start.
  sendeTCP_(streu);
}

// ---------------------------------------------------------------------------
// The sealed UDP channel

void ProbeHostSitzung::verschluessele() {
  const auto material = UDPAEADKeyMaterial::fromExporter(kanal.exporterUDP.view());
  // Without exporter material there is no UDP session: moves and echoes are then skipped, while
  // the TCP side works as usual.
  if (!material) {
    Protokoll::ereignis("udp.aead.keys", {{"dev", einstellung.zielName}, {"result", "noexporter"}});
    return;
  }
  udpSitzung_ = UDPAEADSession::make(*material, true, 0);
  // udpEingang_ holds the same channel and finds the keys for incoming datagrams there.
  udpKanal_->publish(udpSitzung_);
  Protokoll::ereignis("udp.aead.keys",
                      {{"dev", einstellung.zielName},
                       {"epoch", zahl(udpSitzung_->epoch())},
                       {"dir", udpSitzung_->sendDirection() == UDPAEAD::Direction::initiatorToResponder ? "c2s" : "s2c"},
                       {"sess", std::to_string(udpSitzung_->serial())}});
}

void ProbeHostSitzung::echoTakt() {
  const double t = jetzt();
  // For 10 s after the last mouse move the path is probed every second, otherwise every three
  // seconds.
  const bool mausRege = letzterMausverkehr_ && t - *letzterMausverkehr_ < 10.0;
  const bool faellig = mausRege ? t - letztesEcho_ >= 1.0 : t - letztesEcho_ >= 3.0;
  if (!faellig || !udpSitzung_) return;
  ++echoFolge_;
  const auto anfrage = UDPEchoWire::request(echoFolge_, uhr_.wandMikro());
  if (auto versiegelt = udpSitzung_->seal(UDPAEAD::Subtype::echoRequest, anfrage)) {
    if (sendeUDP_) sendeUDP_(*versiegelt);
    ++zahlen_.echoGesendet;
  }
  // Set even when sealing failed, so the next attempt waits for the full interval.
  letztesEcho_ = t;
}

void ProbeHostSitzung::endpunktTakt() {
  if (!letzteEchoAntwort_ || jetzt() - *letzteEchoAntwort_ <= 10.0) return;
  // Clearing the time makes the reset fire once per silence. The callback gets an empty target;
  // the next valid echo reply supplies an address again.
  letzteEchoAntwort_.reset();
  Protokoll::ereignis("udp.endpoint.reset", {{"why", "no-echo-10s"}});
  if (beiUDPZiel) beiUDPZiel(std::nullopt);
}

void ProbeHostSitzung::empfangeUDP(ByteView bytes, const Trelvani::SocketAddress& absender, std::uint64_t empfangenUs) {
  if (phase_ == Phase::beendet) return;
  const auto ausgang = udpEingang_.process(bytes, &absender, uhr_.monotonNs(),
                                          [](const Fields& felder) { Protokoll::ereignis("udp.drop", felder); });
  const auto* angenommen = std::get_if<UDPAEADInbound::Accepted>(&ausgang);
  // Datagrams that the receiver refuses end here, before they can affect the statistics of replies
  // or the target address.
  if (!angenommen) {
    ++zahlen_.udpVerworfen;
    return;
  }
  const auto art = angenommen->header.subtype;
  const auto antwort =
      art == UDPAEAD::Subtype::echoResponse ? UDPEchoWire::parseResponse(angenommen->plaintext) : std::nullopt;
  // Echo replies are the one kind expected from the client. A reply that cannot be parsed is
  // recorded the same way as a datagram of another kind.
  if (!antwort) {
    zahlen_.unerwartet.push_back("udp-art-" + std::to_string(static_cast<int>(art)));
    return;
  }
  ++zahlen_.echoBeantwortet;
  letzteEchoAntwort_ = jetzt();
  // Unsigned arithmetic wraps; the result is read as signed.
  const auto laufzeit = static_cast<std::int64_t>((empfangenUs - antwort->t0) - (antwort->t2 - antwort->t1));
  // The client's own processing time is taken off. With t0 = 1000, receipt at 1900, t1 = 5000 and
  // t2 = 5200 the result is 900 - 200 = 700. Each clock is compared only with itself, so the two
  // need not agree.
  zahlen_.laufzeitenUs.push_back(laufzeit);
  const std::uint16_t port = TrelvaniLeitung::Adresse::port(absender);
  const bool portOk = port == udpPortDesClients;
  if (!portOk) ++zahlen_.echoFalscherPort;
  // The first reply is logged, and after it only those from an unexpected port, which keeps the
  // log short.
  if (!portOk || zahlen_.echoBeantwortet == 1) {
    Protokoll::ereignis("udp.echo.rx", {{"seq", std::to_string(antwort->seq)},
                                        {"src", TrelvaniLeitung::Adresse::text(absender)},
                                        {"rttUs", zahl(laufzeit)},
                                        {"portOk", Protokoll::bit(portOk)},
                                        {"expectPort", std::to_string(udpPortDesClients)}});
  }
  // Reported for each valid reply, so the target follows a client whose address or port changes.
  if (beiUDPZiel) beiUDPZiel(absender);
}

}  // namespace TrelvaniProbeHost
