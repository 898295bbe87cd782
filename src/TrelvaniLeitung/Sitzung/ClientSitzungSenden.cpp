// What the session sends to the host: every packet goes out over the TLS
// stream through sende().
#include <nlohmann/json.hpp>

#include "Trelvani/Protocol/FocusMessages.h"
#include "Trelvani/Protocol/InputEventCodec.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Sitzung/ClientSitzung.h"
#include "TrelvaniLeitung/Sitzung/Hauptband.h"
#include "TrelvaniLeitung/Sitzung/SitzungsText.h"

namespace TrelvaniLeitung {

using Trelvani::EventPacket;
using namespace SitzungsText;
namespace TC = Trelvani::TypeCode;

// The optional abilities are set only when true and otherwise left unset, not sent as false.
// Composed characters also need the character path, so fertigeZeichen alone does not announce
// them.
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

// Outside the running phase a packet is dropped without a trace, so callers need no check of their
// own for correctness. A packet that does not serialize is logged and lost, and the session goes
// on.
void ClientSitzung::sende(const EventPacket& paket) {
  queue_.expectMainThread("ClientSitzung::sende");
  if (phase_ != Phase::betrieb) return;
  if (paket.eventType == TC::heartbeat) {
    ++lebenszeichenGesendet_;
    const auto t = jetzt();
    // A heartbeat less than 50 ms after the one before is counted as extra but still sent. If the
    // third follows the second by 20 ms and is the first such case, the line reads gapMs 20, n 1,
    // of 3.
    if (letztesLebenszeichen_ && t - *letztesLebenszeichen_ < std::chrono::milliseconds(50)) {
      ++lebenszeichenZusaetzlich_;
      Protokoll::ereignis("hb.extra", {{"gapMs", std::to_string(ganzeMs(t - *letztesLebenszeichen_))},
                                       {"n", std::to_string(lebenszeichenZusaetzlich_)},
                                       {"of", std::to_string(lebenszeichenGesendet_)}});
    }
    // Updated for extra heartbeats as well, so the gap is measured to the direct predecessor.
    letztesLebenszeichen_ = t;
  }
  try {
    sendeTCP_(paket.serialize());
  } catch (const Trelvani::PacketError& fehler) {
    Protokoll::ereignis("tx.drop", {{"type", typText(paket.eventType)}, {"why", fehler.what()}});
  }
}

// The host learns only the size of the main screen, not that of the whole desktop. Without a
// pointer there is no work area to measure and nothing is sent.
void ClientSitzung::sendeBildschirm(const std::string& warum) {
  queue_.expectMainThread("ClientSitzung::sendeBildschirm");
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
  // With several screens the log also gets the outline around them, since the reported size covers
  // just one: two 1920x1080 screens side by side, the left one at -1920, give "-1920,0,3840x1080".
  if (bereich.bildschirme.size() >= 2) {
    const auto u = bereich.umriss();
    auto ganz = [](double v) { return std::to_string(static_cast<std::int64_t>(v)); };
    f["desk"] = ganz(u.x) + "," + ganz(u.y) + "," + ganz(u.breite) + "x" + ganz(u.hoehe);
  }
  Protokoll::ereignis("screeninfo.tx", f);
}

// The keyboard report waits until the screen size has gone out, unless the caller explicitly sends
// it ahead. A call that comes too early is dropped, not queued. The layout is asked for anew each
// time.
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

// Registers the session with the clipboard only when it is running, pairing is no longer open and
// a clipboard exists. What the host said earlier is then handed over: its clipboard switch and its
// last clock reading, which the dispatch keeps even while the session is not registered.
void ClientSitzung::meldeAblageAn() {
  if (phase_ != Phase::betrieb || kopplungOffen_ || !ablage_) return;
  // The callback holds only a weak reference, so the clipboard does not keep the session alive; a
  // call after its end does nothing.
  ablage_->melde(this, [s = schwach()](const EventPacket& paket) {
    if (auto selbst = s.lock()) selbst->sende(paket);
  });
  ablage_->hostSchalter(ablageVorgabe_);
  // A reading of 0 means the packet carried no time, and verteile() withholds it in the same way.
  if (hostProbe_ && hostProbe_->ms != 0) ablage_->hostZeit(hostProbe_->ms, hostProbe_->monotonNs);
}

// The request carries one clock reading twice, in the JSON body and in the packet header, so the
// two agree. The answer is not awaited here; a refusal arrives later through the dispatch.
void ClientSitzung::bitteUmRolle() {
  queue_.expectMainThread("ClientSitzung::bitteUmRolle");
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

}  // namespace TrelvaniLeitung
