/*
 * Checks the client end of the encrypted datagram channel by handing it sealed datagrams directly,
 * with no socket involved. Strecke gives the client and a host session the same exporter value, so
 * what the host seals the client can open. From there a datagram goes to the installed receiver if
 * it carries pointer motion, is answered if it is an echo request, or is just counted. Keys must
 * be installed with setze() before anything opens, and the serial it returns is what later
 * withdraws them. Counters and captured log lines show which path was taken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/Protokollrekorder.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPEchoWire.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/UDP/ClientUDP.h"

using namespace TrelvaniLeitung;
using Trelvani::Crypto::Bytes;
using Trelvani::UDPAEAD::Subtype;

namespace {

// Equal fill values give equal keys on both ends, and different ones stand for different
// connections. The length matters: setze() refuses 31 bytes.
Bytes exporter(std::uint8_t fill) { return Bytes(32, fill); }

Trelvani::SocketAddress v4(const char* text, std::uint16_t port) {
  return Trelvani::SocketAddress::fromNumeric(text, port).value();
}

Bytes packet(std::uint8_t type, Bytes payload = Bytes(8, 0)) {
  return Trelvani::EventPacket{type, 1234, std::move(payload)}.serialize();
}

const Trelvani::SocketAddress kHost = v4("192.168.1.20", 50000);

// A client end armed with the keys of one connection, and the host that
// seals towards it.
struct Strecke {
  // Declared before udp, so it is already recording when the constructor installs the keys and
  // outlives the object that writes to it.
  TestSupport::Protokollrekorder mitschrift{TestSupport::Protokollrekorder::prozessprotokoll};
  // Both clocks are fixed. The second supplies the sending time in echo answers, which ends in 999
  // so that it can be told from the arrival time ending in 500 that schicke() passes.
  ClientUDP udp{[] { return std::uint64_t{5'000'000'000}; }, [] { return std::uint64_t{1'700'000'000'000'999}; }};
  std::shared_ptr<Trelvani::UDPAEADSession> host = Trelvani::UDPAEADSession::fromExporter(exporter(7), true);
  std::vector<Trelvani::EventPacket> erhalten;
  std::uint64_t serial = 0;

  Strecke() {
    // A refused installation leaves serial at 0, which is why the key test asserts that it is not
    // 0.
    serial = udp.setze(exporter(7), {*Trelvani::UDPSourceAddress::from(kHost)}, "192.168.1.20:47265").value_or(0);
    udp.setzeBeiEreignis([this](const Trelvani::EventPacket& p) { erhalten.push_back(p); });
  }
  // Seals the plaintext as the host would and returns the client's answer, which is empty for
  // anything but an accepted echo request.
  std::optional<Bytes> schicke(Subtype subtype, const Bytes& klartext, const Trelvani::SocketAddress& von = kHost) {
    return udp.verarbeite(*host->seal(subtype, klartext), von, 1'700'000'000'000'500);
  }
};

}  // namespace

// Motion may come by datagram, since a lost move is made up for by the next one. Buttons,
// scrolling and focus messages may not, and are refused even though they were sealed with the
// right keys.
TEST(ClientUDP, TakesOnlyPointerMotionFromDatagrams) {
  struct Case {
    std::string name;
    Bytes klartext;
    bool weiter;
    std::optional<std::string> tcpOnly;  // the "type" of the drop line
  };
  const Case cases[] = {
      {"pointer move", packet(0x01), true, std::nullopt},
      {"pointer drag", packet(0x04, Bytes(9, 0)), true, std::nullopt},
      {"button down", packet(0x02, Bytes(9, 0)), false, "0x02"},
      {"scroll", packet(0x05, Bytes(4, 0)), false, "0x05"},
      {"focus message", packet(0xF6, Bytes(4, 0)), false, "0xF6"},
      {"not a stream packet", Bytes{1, 2, 3}, false, std::nullopt},
      {"stream packet with a bad magic", Bytes(24, 0x01), false, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new pair for each case keeps the counters at 0 or 1. Every datagram opens, so the cases
    // differ just in what happens after decryption.
    Strecke s;
    EXPECT_FALSE(s.schicke(Subtype::event, c.klartext)) << c.name;
    const auto z = s.udp.zahlen();
    EXPECT_EQ(z.geoeffnet, 1) << c.name;
    EXPECT_EQ(z.ereignisse, c.weiter ? 1 : 0) << c.name;
    EXPECT_EQ(z.falscherTyp, c.weiter ? 0 : 1) << c.name;
    EXPECT_EQ(z.verworfen + z.echoAnfragen, 0) << c.name;
    ASSERT_EQ(s.erhalten.size(), c.weiter ? 1u : 0u) << c.name;
    if (c.weiter) {
      EXPECT_EQ(s.erhalten[0].serialize(), c.klartext) << c.name;
    }
    const auto drops = s.mitschrift.zeilen("udp.drop");
    // A readable packet of the wrong kind gets a log line with its type. Bytes that are no packet
    // at all have no type to report, so they show up in the counter alone.
    if (c.tcpOnly) {
      ASSERT_EQ(drops.size(), 1u) << c.name;
      EXPECT_EQ(drops[0], (Protokoll::Felder{{"type", *c.tcpOnly}, {"why", "tcp-only"}, {"dev", "192.168.1.20:47265"}}))
          << c.name;
    } else {
      EXPECT_TRUE(drops.empty()) << c.name;
    }
  }
}

TEST(ClientUDP, MoveWithoutReceiverIsCountedAndDiscarded) {
  Strecke s;
  s.udp.setzeBeiEreignis(nullptr);
  s.schicke(Subtype::event, packet(0x01));
  // The order of the counters is opened, echo requests, events, discarded, wrong type. A move
  // counts as an event even with nobody to take it.
  EXPECT_EQ(s.udp.zahlen(), (ClientUDP::Zahlen{1, 0, 1, 0, 0}));
  EXPECT_TRUE(s.erhalten.empty());
}

// The receive thread keeps its own copy of the receiver; every datagram after
// a change must reach the receiver installed last, and none the one before.
TEST(ClientUDP, EachMoveGoesToTheReceiverInstalledLast) {
  Strecke s;
  std::vector<Trelvani::EventPacket> zweiter;
  s.schicke(Subtype::event, packet(0x01));
  s.udp.setzeBeiEreignis([&zweiter](Trelvani::EventPacket&& p) { zweiter.push_back(std::move(p)); });
  s.schicke(Subtype::event, packet(0x04));
  s.udp.setzeBeiEreignis(nullptr);
  s.schicke(Subtype::event, packet(0x01));
  s.udp.setzeBeiEreignis(ClientUDP::BeiEreignis{});  // an empty function is no receiver either
  s.schicke(Subtype::event, packet(0x01));
  ASSERT_EQ(s.erhalten.size(), 1u);
  EXPECT_EQ(s.erhalten[0].eventType, 0x01);
  ASSERT_EQ(zweiter.size(), 1u);
  EXPECT_EQ(zweiter[0].eventType, 0x04);
  // Four moves were opened and counted, but just two were delivered: the first to the original
  // receiver and the second to its replacement. The two sent after the receiver was removed went
  // nowhere.
  EXPECT_EQ(s.udp.zahlen(), (ClientUDP::Zahlen{4, 0, 4, 0, 0}));
}

// A packet given back lends its payload memory to the next datagram's packet,
// which must still carry that datagram's own bytes, whatever their length.
TEST(ClientUDP, AGivenBackPacketIsReusedWithTheNextDatagramsBytes) {
  Strecke s;
  std::vector<Trelvani::EventPacket> behalten;
  s.udp.setzeBeiEreignis([&behalten](Trelvani::EventPacket&& p) { behalten.push_back(std::move(p)); });
  // The longer payload comes first, so its memory is large enough for the 8 bytes that follow and
  // no new block is needed.
  const Bytes lang(12, 0xAB);
  s.schicke(Subtype::event, packet(0x04, lang));
  ASSERT_EQ(behalten.size(), 1u);
  const auto* speicher = behalten[0].payload.data();
  s.udp.gibZurueck(std::move(behalten[0]));

  const Bytes kurz{1, 2, 3, 4, 5, 6, 7, 8};
  s.schicke(Subtype::event, packet(0x01, kurz));
  ASSERT_EQ(behalten.size(), 2u);
  // The same address proves that the memory was reused. The comparison of the bytes then shows
  // that nothing of the twelve 0xAB is left behind.
  EXPECT_EQ(behalten[1].payload.data(), speicher);
  EXPECT_EQ(behalten[1].serialize(), packet(0x01, kurz));

  // Refused and unreceived packets give their memory back by themselves.
  s.udp.gibZurueck(std::move(behalten[1]));
  s.schicke(Subtype::event, packet(0x02, Bytes(9, 0)));  // stream only
  s.udp.setzeBeiEreignis(nullptr);
  s.schicke(Subtype::event, packet(0x01));
  s.udp.setzeBeiEreignis([&behalten](Trelvani::EventPacket&& p) { behalten.push_back(std::move(p)); });
  s.schicke(Subtype::event, packet(0x04, lang));
  ASSERT_EQ(behalten.size(), 3u);
  EXPECT_EQ(behalten[2].payload.data(), speicher);
  EXPECT_EQ(behalten[2].serialize(), packet(0x04, lang));
}

// An answer must be readable by the host and carry four values: the request's own two, the arrival
// time and the sending time. The host opens it with its session, which proves that the same keys
// were used.
TEST(ClientUDP, EchoRequestsAreAnsweredUnderTheSameKeys) {
  Strecke s;
  const auto antwort = s.schicke(Subtype::echoRequest, Trelvani::UDPEchoWire::request(9, 111));
  ASSERT_TRUE(antwort);
  ASSERT_EQ(antwort->size(), 56u);
  EXPECT_EQ((*antwort)[1], 3);
  const auto kopf = Trelvani::UDPAEAD::Header::parse(*antwort);
  ASSERT_TRUE(kopf);
  const auto offen = s.host->open(*kopf, *antwort);
  ASSERT_TRUE(offen);
  EXPECT_EQ(Trelvani::UDPEchoWire::parseResponse(*offen),
            (Trelvani::UDPEchoWire::Response{9, 111, 1'700'000'000'000'500, 1'700'000'000'000'999}));

  // Refused requests are counted but get no answer; an echo response from the
  // host only counts as opened.
  Bytes falschesErstesByte = Trelvani::UDPEchoWire::request(1, 2);
  // Differs from a valid request in its first byte alone, so this byte must be the reason for the
  // refusal.
  falschesErstesByte[0] = 0xFE;
  EXPECT_FALSE(s.schicke(Subtype::echoRequest, Bytes(12, 0xFF)));
  EXPECT_FALSE(s.schicke(Subtype::echoRequest, falschesErstesByte));
  EXPECT_FALSE(s.schicke(Subtype::echoResponse, Bytes(29, 0xFE)));
  // Four datagrams opened: one good request, two refused ones and one response. The first three
  // count as echo requests.
  EXPECT_EQ(s.udp.zahlen(), (ClientUDP::Zahlen{4, 3, 0, 0, 0}));

  // Under keys that are no longer the live connection's, nothing is sealed.
  const auto spaet = s.host->seal(Subtype::echoRequest, Trelvani::UDPEchoWire::request(10, 1));
  ClientUDP::Zahlen vorher = s.udp.zahlen();
  // The request was sealed while the keys were still valid, so it fails purely because they were
  // withdrawn before it arrived.
  s.udp.widerrufe(s.serial);
  EXPECT_FALSE(s.udp.verarbeite(*spaet, kHost, 1));
  EXPECT_EQ(s.udp.zahlen().verworfen, vorher.verworfen + 1);  // "nokey"
}

// Each installation gets its own serial, and only the matching serial withdraws it. That lets an
// old connection end late without cutting off its successor.
TEST(ClientUDP, KeysComeAndGoWithTheControlConnection) {
  Strecke s;
  const auto schluessel = s.mitschrift.zeilen("udp.aead.keys");
  ASSERT_EQ(schluessel.size(), 1u);
  EXPECT_EQ(schluessel[0].at("dev"), "192.168.1.20:47265");
  EXPECT_EQ(schluessel[0].at("dir"), "s2c");
  EXPECT_EQ(schluessel[0].at("sess"), std::to_string(s.serial));
  EXPECT_EQ(schluessel[0].at("seeds"), "192.168.1.20");
  EXPECT_TRUE(schluessel[0].count("epoch"));
  ASSERT_NE(s.serial, 0u);

  // The same exporter value again: refused, and the installed keys go on.
  EXPECT_FALSE(s.udp.setze(exporter(7), {}, "again"));
  // Reusing an exporter value would repeat the same keys, so it is refused. The refusal leaves the
  // running keys alone, as the next move shows.
  EXPECT_EQ(s.mitschrift.zeilen("udp.aead.keys").back().at("result"), "reused");
  s.schicke(Subtype::event, packet(0x01));
  EXPECT_EQ(s.udp.zahlen().ereignisse, 1);

  // A newer connection's keys: the old connection's end does not withdraw them.
  auto neuerHost = Trelvani::UDPAEADSession::fromExporter(exporter(8), true);
  const auto neu = s.udp.setze(exporter(8), {}, "neu");
  ASSERT_TRUE(neu);
  EXPECT_EQ(s.mitschrift.zeilen("udp.aead.keys").back().at("seeds"), "");
  // Carries the serial of the replaced connection, so it must have no effect: the move after it
  // still opens and brings the events to 2.
  s.udp.widerrufe(s.serial);
  s.udp.verarbeite(*neuerHost->seal(Subtype::event, packet(0x01)), kHost, 1);
  EXPECT_EQ(s.udp.zahlen().ereignisse, 2);

  // Its own end does.
  s.udp.widerrufe(*neu);
  s.udp.verarbeite(*neuerHost->seal(Subtype::event, packet(0x01)), kHost, 1);
  EXPECT_EQ(s.udp.zahlen().ereignisse, 2);
  EXPECT_EQ(s.udp.zahlen().verworfen, 1);
  const auto drop = s.mitschrift.zeilen("udp.drop");
  ASSERT_EQ(drop.size(), 1u);
  EXPECT_EQ(drop[0].at("nokey"), "1");
  // The drop is logged under the name of the last connection, although its keys are already gone.
  EXPECT_EQ(drop[0].at("dev"), "neu");
}

// A wrong length is treated differently from a reused value: the new connection has no usable
// keys, and those of the old one must not live on in its place. The name changes as well, and a
// datagram under the old keys is discarded unopened.
TEST(ClientUDP, ExporterOfTheWrongLengthWithdrawsTheKeys) {
  Strecke s;
  EXPECT_FALSE(s.udp.setze(Bytes(31, 7), {*Trelvani::UDPSourceAddress::fromString("10.0.0.9")}, "kurz"));
  EXPECT_EQ(s.mitschrift.zeilen("udp.aead.keys").back(),
            (Protokoll::Felder{{"dev", "kurz"}, {"result", "noexporter"}}));
  EXPECT_EQ(s.udp.gegenName(), "kurz");
  EXPECT_FALSE(s.udp.kanal()->currentSession());
  s.schicke(Subtype::event, packet(0x01));
  EXPECT_EQ(s.udp.zahlen(), (ClientUDP::Zahlen{0, 0, 0, 1, 0}));
}

// The sender is logged when its address text changes, not per datagram. A new port on the same
// address counts as a change, so five datagrams give two lines.
TEST(ClientUDP, NotesTheSenderWhenItChanges) {
  Strecke s;
  s.schicke(Subtype::event, packet(0x01));
  s.schicke(Subtype::event, packet(0x01));
  s.schicke(Subtype::event, packet(0x01), v4("192.168.1.20", 50001));
  s.schicke(Subtype::event, packet(0x01), v4("192.168.1.20", 50001));
  const auto quellen = s.mitschrift.zeilen("udp.rx.src");
  ASSERT_EQ(quellen.size(), 2u);
  EXPECT_EQ(quellen[0], (Protokoll::Felder{{"dev", "192.168.1.20:47265"}, {"src", "192.168.1.20:50000"}}));
  EXPECT_EQ(quellen[1].at("src"), "192.168.1.20:50001");

  // The same sender in its IPv4-mapped form has the same text: no new line.
  const auto mapped = Trelvani::SocketAddress::fromNumeric("::ffff:192.168.1.20", 50001).value();
  s.schicke(Subtype::event, packet(0x01), mapped);
  EXPECT_EQ(s.mitschrift.zeilen("udp.rx.src").size(), 2u);
  // All five moves were accepted: a different port or address form affects the log, not whether a
  // datagram with valid keys is taken.
  EXPECT_EQ(s.udp.zahlen().ereignisse, 5);
}
