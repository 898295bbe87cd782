// Dispatch: every packet of a bound host, from the TLS stream or from the
// UDP channel, goes to its owner; input goes to spiele() and from there into
// the sink chain.
#include <nlohmann/json.hpp>

#include "Trelvani/Focus/PeerIdentity.h"
#include "Trelvani/Protocol/ClipboardChunk.h"
#include "Trelvani/Protocol/FleetMessages.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"
#include "TrelvaniLeitung/Sitzung/Nachrichten.h"
#include "TrelvaniLeitung/Sitzung/SitzungsText.h"

namespace TrelvaniLeitung {

using Trelvani::EventPacket;
using TrelvaniFuehrung::Eingabe;
using namespace SitzungsText;
namespace TC = Trelvani::TypeCode;
using FM = Trelvani::FocusManager;

// The types whose timestamp verteile() takes as a reading of the host's clock for the clipboard. A
// type missing here still gets dispatched, but yields no clock reading.
const std::set<std::uint8_t>& ClientSitzung::hostGestempelt() {
  static const std::set<std::uint8_t> typen{0xF0, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xFB, 0x40};
  return typen;
}

// The phase decides who gets the bytes: the handshake, the discarding reader during pairing, or
// the packet reader in operation. After the end they are dropped.
void ClientSitzung::empfange(ByteView daten) {
  queue_.expectMainThread("ClientSitzung::empfange");
  switch (phase_) {
    case Phase::hello: verarbeite(handschlag_.receive(daten)); break;
    case Phase::kopplung: verwirfUngebunden(daten); break;
    case Phase::betrieb:
      // The stream has no packet borders: one call may bring part of a packet or several. The
      // reader keeps an incomplete rest for the next call.
      rahmenleser_.append(daten);
      leseRahmen();
      break;
    case Phase::beendet: break;
  }
}

// A datagram arrives as a finished packet and bypasses the stream reader. Outside the running
// phase it is dropped.
void ClientSitzung::empfangeUDP(const EventPacket& paket) {
  queue_.expectMainThread("ClientSitzung::empfangeUDP");
  if (phase_ == Phase::betrieb) verteile(paket, false);
}

void ClientSitzung::leseRahmen() {
  // The phase is tested again before each packet, because handling one can end the session, for
  // instance when a sink fails; the packets behind it are then left unread.
  while (phase_ == Phase::betrieb) {
    auto roh = rahmenleser_.nextPacket();
    if (!roh) return;
    EventPacket paket;
    try {
      paket = EventPacket::deserialize(*roh);
    } catch (const Trelvani::PacketError& fehler) {
      Protokoll::ereignis("rx.drop", {{"why", fehler.what()}, {"len", std::to_string(roh->size())}});
      // Only this packet is lost, as the reader has already taken it off the stream and the next
      // one can follow.
      continue;
    }
    verteile(paket, true);
  }
}

// Packets that arrive during pairing are taken off the stream and never acted on; their type is
// read only for the log.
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
    // insert() reports true only for a type not yet in the set, so each type is logged once.
    // merkeUeberlesen() shares the set, so a type noted here as unbound is not logged again there
    // under another reason.
    if (ueberlesen_.insert(typ).second) {
      Protokoll::ereignis("rx.ignored", {{"type", typText(typ)}, {"why", "unbound"}});
    }
  }
}

void ClientSitzung::merkeUeberlesen(std::uint8_t typ, const std::string& warum) {
  if (ueberlesen_.insert(typ).second) Protokoll::ereignis("rx.ignored", {{"type", typText(typ)}, {"why", warum}});
}

// An exception from the dispatch is held back until the clock reading is stored, so a packet with
// an unreadable payload still supplies its timestamp. It then ends as one log line and the session
// lives on.
void ClientSitzung::verteile(const EventPacket& paket, bool ueberTCP) {
  const std::uint8_t typ = paket.eventType;
  std::optional<std::string> fehler;
  try {
    verteileSteuerung(paket, ueberTCP);
  } catch (const std::exception& e) {
    // A payload that does not read; anything the readers throw ends here.
    fehler = e.what();
  }
  // Only packets from the stream give a clock reading. It pairs the host's timestamp with the
  // local monotonic clock and is kept even while the clipboard is not registered, for
  // meldeAblageAn() to hand over later.
  if (ueberTCP && ablage_ && hostGestempelt().contains(typ)) {
    const std::uint64_t nun = monotonNs_();
    hostProbe_ = HostProbe{paket.timestamp, nun};
    if (ablage_->istGemeldet(this) && paket.timestamp != 0) ablage_->hostZeit(paket.timestamp, nun);
  }
  if (fehler) Protokoll::ereignis("rx.drop", {{"type", typText(typ)}, {"why", *fehler}});
}

void ClientSitzung::verteileSteuerung(const EventPacket& paket, bool ueberTCP) {
  const std::uint8_t typ = paket.eventType;
  // Over UDP only the types allowed by takenFromDatagram() go further; others are dropped without
  // a log line.
  if (!ueberTCP && !EventPacket::takenFromDatagram(typ)) return;
  const bool eingabeTyp = (typ >= TC::mouseMove && typ <= TC::scroll) || (typ >= TC::keyDown && typ <= TC::systemKey);
  if (eingabeTyp) {
    const auto eingabe = Nachrichten::eingabe(paket);
    if (!eingabe) return;
    // Input is played only with focus. Without it a modifier state is kept, the newest replacing
    // the one before, with its arrival time so that lande() can judge its age. Other input is
    // dropped and its type noted once.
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
    // Chunks are taken only while this session is the one registered with the clipboard.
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
      // The payload is read first: if that throws, the host is not confirmed and the learned walls
      // stay.
      const auto m = Trelvani::toFleetSnapshotMessage(paket);
      Protokoll::ereignis("picker.fleet.rx", {{"n", std::to_string(m.machines.size())}});
      hostHatBestaetigt();
      if (fokus_) fokus_->clearLearnedWalls("fleet");
      return;
    }
    case TC::roleHandoverRefusal: {
      std::string grund = "-";
      // Parsing runs with exceptions off, so broken JSON gives a value that is not an object and
      // the reason stays "-".
      const auto j = nlohmann::json::parse(paket.payload.begin(), paket.payload.end(), nullptr, false);
      if (j.is_object() && j.contains("reason") && j["reason"].is_string()) grund = hostText(j["reason"].get<std::string>());
      Protokoll::ereignis("role.handover.refused", {{"reason", grund}});
      return;
    }
    // The message is converted before anFokus() is entered; a payload that does not read therefore
    // reaches neither the id log nor the focus manager. The cases below work alike.
    case TC::grantFocus: return anFokus(typ, Trelvani::toGrantFocusMessage(paket), &FM::handleGrantFocus);
    case TC::releaseAck: return anFokus(typ, Trelvani::toReleaseAckMessage(paket), &FM::handleReleaseAck);
    case TC::denyRelease: return anFokus(typ, Trelvani::toDenyReleaseMessage(paket), &FM::handleDenyRelease);
    case TC::denyFocus: return anFokus(typ, Trelvani::toDenyFocusMessage(paket), &FM::handleDenyFocus);
    case TC::heartbeatAck: return anFokus(typ, Trelvani::toHeartbeatAckMessage(paket), &FM::handleHeartbeatAck);
    case TC::focusRevoked: return anFokus(typ, Trelvani::toFocusRevokedMessage(paket), &FM::handleFocusRevoked);
    case TC::heartbeat: {
      if (!fokus_) return;
      fokus_->handleHeartbeat(Trelvani::toHeartbeatMessage(paket), ueberTCP);
      return;
    }
    case TC::cueSettings: {
      const auto m = Trelvani::toCueSettingsMessage(paket);
      eingang_.kopf().hostVorgabe({m.doubleClickIntervalSeconds, m.useClientKeyboardLayout});
      // Kept for a later meldeAblageAn(); a message without this setting leaves the earlier value
      // in place.
      if (m.clipboardEnabled) ablageVorgabe_ = m.clipboardEnabled;
      if (ablage_ && ablage_->istGemeldet(this)) ablage_->hostSchalter(m.clipboardEnabled);
      // Three states in the log: "1", "0", or "-" when the host did not send the setting.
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

// Logs how the id in a focus message relates to this machine: "own" for an equal id, "variant" if
// isSelf() still recognises it by name or address, else "foreign". It has no influence on the
// handling.
void ClientSitzung::merkeKennung(std::uint8_t typ, const Trelvani::UUID& kennung, std::optional<std::string> grund) {
  const auto eigene = rechner_.kennung();
  std::string art = "foreign";
  if (kennung == eigene) {
    art = "own";
  } else if (Trelvani::PeerIdentity::isSelf(kennung, eigene, rechner_.name, Trelvani::PeerIdentity::localAddresses())) {
    art = "variant";
  }
  // Heartbeat acks keep coming, so they are logged once per kind of match. The short-circuit keeps
  // other types out of the set, and they are logged every time.
  if (typ == TC::heartbeatAck && !kennungGemeldet_.insert(std::to_string(typ) + "-" + art).second) return;
  Protokoll::Felder f{{"type", typText(typ)},
                      {"id", kennung.text().substr(0, 8)},
                      {"mine", eigene.text().substr(0, 8)},
                      {"match", art}};
  if (grund) f["reason"] = *grund;
  Protokoll::ereignis("focus.id.rx", f);
}

namespace {
// The device id a focus message names, and the reason it gives, for focus.id.rx.
struct Gemeldet {
  // A reference into the message, so a Gemeldet must not outlive the message it was made from.
  const Trelvani::UUID& kennung;
  std::optional<std::string> grund;
};
Gemeldet gemeldet(const Trelvani::GrantFocusMessage& m) { return {m.targetDeviceId, std::nullopt}; }
Gemeldet gemeldet(const Trelvani::ReleaseAckMessage& m) { return {m.deviceId, std::nullopt}; }
Gemeldet gemeldet(const Trelvani::DenyReleaseMessage& m) { return {m.deviceId, std::to_string(static_cast<int>(m.reason))}; }
Gemeldet gemeldet(const Trelvani::DenyFocusMessage& m) { return {m.deviceId, std::to_string(static_cast<int>(m.reason))}; }
Gemeldet gemeldet(const Trelvani::HeartbeatAckMessage& m) { return {m.ackFor, std::nullopt}; }
Gemeldet gemeldet(const Trelvani::FocusRevokedMessage& m) { return {m.deviceId, hostText(m.reason)}; }
}  // namespace

// The overloads of gemeldet() pick the id and reason for each message type, so a new type sent
// this way needs one too. The id is logged first, even when there is no focus manager to handle
// the message.
template <typename Nachricht>
void ClientSitzung::anFokus(std::uint8_t typ, const Nachricht& m, void (FM::*behandle)(const Nachricht&)) {
  auto [kennung, grund] = gemeldet(m);
  merkeKennung(typ, kennung, std::move(grund));
  if (fokus_) ((*fokus_).*behandle)(m);
}

// The chain plays a host event: its lock link may drop it, its held-input
// link notes what it holds down.
void ClientSitzung::spiele(const Eingabe& eingabe, std::uint64_t zeitMs) {
  try {
    eingang_.kopf().spiele(eingabe, zeitMs);
  } catch (const std::exception& fehler) {
    eingabeGescheitert("play", fehler.what());
  }
}

// Shared end for lande() and spiele(): a failing sink is not retried but ends the session, so a
// caller must do nothing more with the input afterwards.
void ClientSitzung::eingabeGescheitert(const std::string& wo, const std::string& fehler) {
  Protokoll::ereignis("inject.fail", {{"at", wo}, {"err", fehler}});
  beende(Endgrund::senkeGescheitert, std::nullopt, false);
}

}  // namespace TrelvaniLeitung
