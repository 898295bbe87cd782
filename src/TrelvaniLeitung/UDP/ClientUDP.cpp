/*
 * Opens sealed datagrams on the receive thread with keys published through the shared channel,
 * then passes events to the installed receiver and turns echo requests into sealed replies. The
 * receiver and the peer's name are set under `schloss_`; a counter tells the receive thread when
 * to fetch the receiver again. Payload buffers circulate: taken from the pool for parsing, moved
 * out with the packet, and returned through `gibZurueck`.
 */
#include "TrelvaniLeitung/UDP/ClientUDP.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Network/UDPAEADKeyMaterial.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPEchoWire.h"
#include "Trelvani/Protocol/PacketError.h"
#include "TrelvaniLeitung/Protokoll/Adresse.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniLeitung {
namespace {

using Trelvani::UDPAEAD::Subtype;
using Protokoll::typText;


// Same family, address and port: then the address texts are equal too.
bool gleicheAdresse(const Trelvani::SocketAddress& a, const Trelvani::SocketAddress& b) {
  // An address that is not IP never matches here, so `merkeAbsender` compares its text instead.
  return a.isIP() && a.family == b.family && a.port == b.port && a.bytes == b.bytes;
}

}  // namespace

// `kanal_` has to be declared before `eingang_`, since members are initialised in declaration
// order and the filter is built from it.
ClientUDP::ClientUDP(UhrNs monoton, UhrUs wand)
    : kanal_(std::make_shared<Trelvani::UDPAEADChannel>()),
      eingang_(kanal_),
      monoton_(std::move(monoton)),
      wand_(std::move(wand)) {
  if (!monoton_) monoton_ = [] { return Trelvani::Compat::clock_gettime_nsec_np(Trelvani::Compat::CLOCK_UPTIME_RAW); };
  if (!wand_) wand_ = [] { return Adresse::jetztMikro(); };
}

std::optional<std::uint64_t> ClientUDP::setze(Trelvani::Crypto::ByteView exporter,
                                              std::vector<Trelvani::UDPSourceAddress> startadressen,
                                              const std::string& name) {
  // The name changes even when no session gets installed below.
  setzeGegenName(name);
  const auto material = Trelvani::UDPAEADKeyMaterial::fromExporter(exporter);
  if (!material) {
    kanal_->publish(nullptr);
    Protokoll::ereignis("udp.aead.keys", {{"dev", name}, {"result", "noexporter"}});
    return std::nullopt;
  }
  auto sitzung = Trelvani::UDPAEADSession::make(*material, false, 0);
  // The log text is built first because `publish` takes the addresses by move.
  std::string saat;
  for (const auto& adresse : startadressen) {
    if (!saat.empty()) saat += ',';
    saat += adresse.description();
  }
  if (kanal_->publish(sitzung, std::move(startadressen)) != Trelvani::UDPAEADChannel::PublishResult::published) {
    // The same exporter value twice: its counters would start over under keys
    // that have sealed before.
    Protokoll::ereignis("udp.aead.keys", {{"dev", name}, {"result", "reused"}});
    return std::nullopt;
  }
  Protokoll::ereignis("udp.aead.keys", {{"dev", name},
                                        {"epoch", std::to_string(sitzung->epoch())},
                                        {"dir", std::string(Trelvani::UDPAEAD::label(sitzung->sendDirection()))},
                                        {"sess", std::to_string(sitzung->serial())},
                                        {"seeds", saat}});
  return sitzung->serial();
}

void ClientUDP::widerrufe(std::uint64_t serial) { kanal_->withdraw(serial); }

std::optional<Trelvani::Crypto::Bytes> ClientUDP::verarbeite(Trelvani::Crypto::ByteView datagramm,
                                                            const Trelvani::SocketAddress& absender,
                                                            std::uint64_t empfangenUs) {
  const std::uint64_t jetztNs = monoton_();
  // The opened plaintext is lent by the filter until the next datagram.
  const auto ergebnis = eingang_.processLent(datagramm, &absender, jetztNs, [this](const Protokoll::Felder& felder) {
    auto zeile = felder;
    zeile["dev"] = gegenName();
    Protokoll::ereignis("udp.drop", zeile);
  });
  const auto* angenommen = std::get_if<Trelvani::UDPAEADInbound::AcceptedView>(&ergebnis);
  if (!angenommen) {
    zaehle(zaehler_.verworfen);
    return std::nullopt;
  }
  zaehle(zaehler_.geoeffnet);
  // Noted only after acceptance, so a dropped datagram cannot change the sender in the log.
  merkeAbsender(absender);

  switch (angenommen->header.subtype) {
    case Subtype::event: {
      Trelvani::EventPacket paket;
      // A pooled buffer goes in before parsing, so the refusals below and the case without a
      // receiver hand it back; otherwise the pool would drain.
      paket.payload = nimmPuffer();
      try {
        Trelvani::EventPacket::deserializeInto(angenommen->plaintext, paket);
      } catch (const Trelvani::PacketError&) {
        zaehle(zaehler_.falscherTyp);
        gibZurueck(std::move(paket));
        return std::nullopt;
      }
      // An opened event ends up in one of two counters: of three opened, one of them refused here,
      // `ereignisse` gets 2 and `falscherTyp` 1.
      if (!Trelvani::EventPacket::takenFromDatagram(paket.eventType)) {
        zaehle(zaehler_.falscherTyp);
        Protokoll::ereignis("udp.drop", {{"type", typText(paket.eventType)}, {"why", "tcp-only"}, {"dev", gegenName()}});
        gibZurueck(std::move(paket));
        return std::nullopt;
      }
      zaehle(zaehler_.ereignisse);
      if (const auto* an = empfaenger()) {
        (*an)(std::move(paket));
      } else {
        gibZurueck(std::move(paket));
      }
      return std::nullopt;
    }
    case Subtype::echoRequest: {
      zaehle(zaehler_.echoAnfragen);
      // Answered only under the keys that opened the request, and only while
      // they are still the live connection's: after a withdrawal or a newer
      // connection's keys the asker could not open the answer anyway.
      const auto sitzung = kanal_->currentSession();
      if (!sitzung || sitzung != eingang_.session()) return std::nullopt;
      const auto antwort = Trelvani::UDPEchoWire::response(angenommen->plaintext, empfangenUs, wand_);
      if (!antwort) return std::nullopt;
      return sitzung->seal(Subtype::echoResponse, *antwort);
    }
    // Counts as opened but has no further effect.
    case Subtype::echoResponse: return std::nullopt;
  }
  return std::nullopt;
}

void ClientUDP::merkeAbsender(const Trelvani::SocketAddress& absender) {
  // Comparing the raw address spares building a text for each datagram from the same sender.
  if (letzterAbsender_ && gleicheAdresse(absender, letzterAbsenderRoh_)) return;
  auto text = Adresse::text(absender);
  letzterAbsenderRoh_ = absender;
  // Different raw forms can give the same text; the new raw form is kept, but no line is logged.
  if (letzterAbsender_ == text) return;
  letzterAbsender_ = text;
  Protokoll::ereignis("udp.rx.src", {{"dev", gegenName()}, {"src", std::move(text)}});
}

const ClientUDP::BeiEreignis* ClientUDP::empfaenger() {
  // Both counters start at 0, so the lock is taken only once a receiver has been set. Handler and
  // counter are then read under the lock that guards their change, which keeps them a matching
  // pair.
  if (beiEreignisStand_.load(std::memory_order_acquire) != empfaengerStand_) {
    std::lock_guard guard(schloss_);
    empfaenger_ = beiEreignis_;
    empfaengerStand_ = beiEreignisStand_.load(std::memory_order_relaxed);
  }
  // The raw pointer outlives a change of receiver during the call, because `empfaenger_` still
  // shares ownership. A replaced handler can therefore finish a call already under way.
  return empfaenger_ && *empfaenger_ ? empfaenger_.get() : nullptr;
}

void ClientUDP::gibZurueck(Trelvani::EventPacket&& paket) {
  // A payload without memory, such as one already moved out, would only take up a pool place.
  if (paket.payload.capacity() == 0) return;
  auto puffer = std::move(paket.payload);
  std::lock_guard guard(vorratSchloss_);
  if (vorrat_.size() >= vorratGroesse) return;  // freed outside the lock
  // Reserved once, so later returns never grow the vector while holding the lock.
  if (vorrat_.capacity() == 0) vorrat_.reserve(vorratGroesse);
  vorrat_.push_back(std::move(puffer));
}

Trelvani::EventPacket::Bytes ClientUDP::nimmPuffer() {
  std::lock_guard guard(vorratSchloss_);
  if (vorrat_.empty()) return {};
  // The buffer given back last goes out first, and its capacity comes along.
  auto puffer = std::move(vorrat_.back());
  vorrat_.pop_back();
  return puffer;
}

ClientUDP::Zahlen ClientUDP::zahlen() const {
  // Each counter is read on its own, not as one snapshot: if an event arrives between the reads,
  // `geoeffnet` may show 5 and `ereignisse` 6.
  Zahlen z;
  z.geoeffnet = zaehler_.geoeffnet.load(std::memory_order_relaxed);
  z.echoAnfragen = zaehler_.echoAnfragen.load(std::memory_order_relaxed);
  z.ereignisse = zaehler_.ereignisse.load(std::memory_order_relaxed);
  z.verworfen = zaehler_.verworfen.load(std::memory_order_relaxed);
  z.falscherTyp = zaehler_.falscherTyp.load(std::memory_order_relaxed);
  return z;
}

void ClientUDP::setzeBeiEreignis(BeiEreignis handler) {
  // An empty handler is stored as null, which makes `empfaenger` report that there is none.
  auto neu = handler ? std::make_shared<const BeiEreignis>(std::move(handler)) : nullptr;
  std::shared_ptr<const BeiEreignis> alt;  // released outside the lock
  std::lock_guard guard(schloss_);
  alt = std::exchange(beiEreignis_, std::move(neu));
  // Bumped for a removal too, so that the receive thread lets go of its copy at the next event.
  // Until then the old handler and its captures stay alive.
  beiEreignisStand_.fetch_add(1, std::memory_order_release);
}

std::string ClientUDP::gegenName() const {
  std::lock_guard guard(schloss_);
  return gegenName_;
}

void ClientUDP::setzeGegenName(std::string name) {
  std::lock_guard guard(schloss_);
  gegenName_ = std::move(name);
}

}  // namespace TrelvaniLeitung
