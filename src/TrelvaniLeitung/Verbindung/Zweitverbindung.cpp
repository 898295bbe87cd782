/*
 * Runs the hello of a second connection under a deadline and turns however it ends into one
 * verdict. `starte` logs the attempt, starts the handshake and arms the timer; `empfange` then
 * feeds it bytes until it yields a result. A finished hello, the timeout, a failed start and a
 * connection that ended by itself all go through `schliesse`, which acts once: it logs the
 * verdict, has the connection closed if it still stands and tells the owner. The owner may destroy
 * the object from within either callback.
 */
#include "TrelvaniLeitung/Verbindung/Zweitverbindung.h"

#include <chrono>
#include <cmath>
#include <utility>

#include "Trelvani/Security/Hex.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniLeitung {
namespace {

using Trelvani::HelloBodyV2;
using Trelvani::HelloV2Configuration;

HelloV2Configuration konfiguration(const SitzungsRechner& rechner, const SitzungsKanal& kanal,
                                   Trelvani::HelloBytes nonce) {
  HelloV2Configuration c;
  c.role = HelloV2Configuration::Role::responder;
  c.deviceId = rechner.kennung();
  c.deviceName = rechner.name;
  c.connectionType = HelloBodyV2::ConnectionType::lan;
  c.channelRole = HelloBodyV2::ChannelRole::control;
  c.capabilities = {HelloBodyV2::CapabilityFlags::udpAEAD};
  c.offerSigPubKey = rechner.signaturPunkt;
  c.binding = Trelvani::HelloV2ChannelBinding{kanal.exporterHello, kanal.eigenerPin, kanal.gegenPin};
  c.requirements = Trelvani::HelloSecurityRequirements::current();
  c.acceptsLegacyV1 = false;
  c.sessionNonce = std::move(nonce);
  c.callerTrust = Trelvani::OneSidedPairingRule::PeerTrust::known;
  c.enforcesTrust = true;
  c.build = rechner.build;
  return c;
}

}  // namespace

// Pins, address and callback are kept as the object's own, but the queue is held by reference and
// must outlive it. A deadline that is NaN, infinite, zero or negative becomes 0, so the timer is
// due at once and the cast to the queue's duration never sees a non-finite value.
Zweitverbindung::Zweitverbindung(Trelvani::MainQueue& queue, const SitzungsRechner& rechner,
                                 const SitzungsKanal& kanal, Trenne trenne, double frist,
                                 std::optional<Trelvani::Crypto::Bytes> stehenderPin, Trelvani::HelloBytes nonce)
    : queue_(queue),
      handschlag_(konfiguration(rechner, kanal, std::move(nonce))),
      gegenPin_(kanal.gegenPin),
      stehenderPin_(std::move(stehenderPin)),
      gegenAdresse_(kanal.gegenAdresse),
      trenneLeitung_(std::move(trenne)),
      frist_(std::isfinite(frist) && frist > 0 ? frist : 0),
      beginn_(queue.clock().now()) {}

// The pending timer captures `this`, so it must not outlive the object.
Zweitverbindung::~Zweitverbindung() { beendeFrist(); }

Zweitverbindung::Grund Zweitverbindung::urteile(std::optional<HelloBodyV2::ChannelRole> rolle,
                                                Trelvani::Crypto::ByteView pin,
                                                std::optional<Trelvani::Crypto::ByteView> stehenderPin) {
  const auto verdict = Trelvani::BulkAdmissionRule::deferredConnection(
      rolle, pin, [](Trelvani::Crypto::ByteView) { return false; }, stehenderPin);
  return verdict.rejected.value_or(Grund::nocontrol);
}

void Zweitverbindung::starte() {
  queue_.expectMainThread("Zweitverbindung::starte");
  Protokoll::ereignis("bulk.defer",
                      {{"dev", gegenAdresse_}, {"pin", Trelvani::shortHex(gegenPin_)}, {"why", "duplicate"}});
  // Anything but a wait for the peer's hello ends the attempt here, before a timer exists.
  if (handschlag_.start().kind != Trelvani::HelloV2Step::wait) {
    schliesse(Grund::role, std::nullopt, "hello-start", false);
    return;
  }
  const auto dauer = std::chrono::duration_cast<Trelvani::MainQueue::Duration>(std::chrono::duration<double>(frist_));
  timer_ = queue_.postDelayed(dauer, [this] {
    // The timer has fired, so its id is forgotten first; otherwise `schliesse` would cancel an id
    // that is already spent.
    timer_ = 0;
    schliesse(Grund::role, std::nullopt, "timeout", false);
  });
}

void Zweitverbindung::empfange(Trelvani::Crypto::ByteView bytes) {
  queue_.expectMainThread("Zweitverbindung::empfange");
  // Bytes that still arrive after the verdict are dropped and never reach the handshake.
  if (fertig_) return;
  const auto step = handschlag_.receive(bytes);
  // Neither a send step nor the answer of a result is ever written to the peer.
  if (step.kind != Trelvani::HelloV2Step::done || !step.result) return;
  const auto& result = *step.result;
  std::optional<std::string> name;
  if (result.peer) name = result.peer->deviceName;

  if (result.disposition.isAuthenticated()) {
    // The pin named in the hello must equal the one the TLS channel was opened with. Only then
    // does the claimed role reach the admission rule; a missing peer or another pin ends as `role`
    // with the detail "unauthenticated".
    if (result.peer && Trelvani::Crypto::constantTimeEqual(result.peer->spkiHash, gegenPin_)) {
      std::optional<Trelvani::Crypto::ByteView> stehend;
      if (stehenderPin_) stehend = Trelvani::Crypto::ByteView(*stehenderPin_);
      schliesse(urteile(result.peer->channelRole, gegenPin_, stehend), name, std::nullopt, false);
    } else {
      schliesse(Grund::role, name, "unauthenticated", false);
    }
  } else if (const auto* herab = result.disposition.downgrade()) {
    schliesse(Grund::role, name, std::string(Trelvani::description(*herab)), false);
  } else if (const auto* abbruch = result.disposition.disconnect()) {
    schliesse(Grund::role, name, abbruch->description(), false);
  }
}

void Zweitverbindung::leitungBeendet(const Leitungsende& ende) {
  queue_.expectMainThread("Zweitverbindung::leitungBeendet");
  schliesse(Grund::role, std::nullopt, ende.text(), true);
}

void Zweitverbindung::beendeFrist() {
  // Zeroing the id makes a second call harmless, as when the destructor runs after `schliesse`.
  if (timer_ != 0) queue_.cancel(std::exchange(timer_, 0));
}

void Zweitverbindung::schliesse(Grund grund, const std::optional<std::string>& name,
                                const std::optional<std::string>& einzelheit, bool leitungSchonZu) {
  // The first end wins. The flag is set before the callbacks run, so a `leitungBeendet` set off by
  // `trenne` returns here instead of logging and reporting a second verdict.
  if (fertig_) return;
  fertig_ = true;
  urteil_ = grund;
  beendeFrist();

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.clock().now() - beginn_).count();
  Protokoll::Felder felder{{"why", std::string(Trelvani::code(grund))},
                           {"dev", name.value_or(gegenAdresse_)},
                           {"pin", Trelvani::shortHex(gegenPin_)},
                           {"ms", std::to_string(ms)}};
  if (einzelheit) felder["detail"] = *einzelheit;
  Protokoll::ereignis("bulk.reject", felder);

  // Either callback may drop this object: take what is needed first.
  auto ende = beiEnde;
  auto trenne = trenneLeitung_;
  // From here on no member is touched; `name` belongs to the caller's frame, not to this object. A
  // connection that is already closed is not closed again, but the owner is still told.
  if (!leitungSchonZu && trenne) trenne(Leitungsende::zweit(grund));
  if (ende) ende(grund, name);
}

}  // namespace TrelvaniLeitung
