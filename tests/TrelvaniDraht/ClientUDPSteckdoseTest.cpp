/*
 * Sends real UDP datagrams over loopback between two UDPSteckdose sockets and checks what their
 * handlers see. In the first test a host session seals events and an echo request, the client's
 * handler passes them to ClientUDP, and the answer travels back to the host's handler. The other
 * two tests cover the end of a socket: closing while a handler runs, and a forced abort. Handlers
 * run on the receive threads, so whatever they record goes through a shared Gemeldet, which the
 * test thread waits on and copies from.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <optional>
#include <span>
#include <vector>

#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPEchoWire.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniLeitung/UDP/ClientUDP.h"
#include "Warten.h"

using namespace TrelvaniDraht;
using Trelvani::Crypto::Bytes;
using Trelvani::UDPAEAD::Subtype;

namespace {

Trelvani::SocketAddress loopback(std::uint16_t port) { return Trelvani::SocketAddress::ipv4({127, 0, 0, 1}, port); }

// Written by two receive threads: the client's adds to typen, the host's to antworten. Access
// therefore goes through Gemeldet only.
struct Empfang {
  std::vector<Bytes> antworten;
  std::vector<std::uint8_t> typen;
};

}  // namespace

// The client's socket feeds its UDP end; a host socket seals towards it and
// receives the echo answers on the port it asked from.
TEST(ClientUDPSteckdose, MovesArriveAndEchoAnswersReturnToTheAsker) {
  const Bytes exporter(32, 0x42);
  auto udp = std::make_shared<TrelvaniLeitung::ClientUDP>();
  auto empfang = std::make_shared<TestSupport::Gemeldet<Empfang>>();
  udp->setzeBeiEreignis([empfang](const Trelvani::EventPacket& p) {
    empfang->melde([&](Empfang& e) { e.typen.push_back(p.eventType); });
  });
  // Both ends must start from the same exporter bytes, otherwise nothing the host seals could be
  // opened here.
  ASSERT_TRUE(udp->setze(exporter, {*Trelvani::UDPSourceAddress::fromString("127.0.0.1")}, "127.0.0.1:47265"));

  // Port 0 lets the system choose a free port, so the real number is read from client->port later.
  auto client = UDPSteckdose::erzeuge(0);
  // The test never calls sende on the client; the echo answer leaves through the value this
  // handler returns.
  client->beiDatagramm = [udp](std::span<const std::uint8_t> bytes, const Trelvani::SocketAddress& absender,
                               std::uint64_t us) { return udp->verarbeite(bytes, absender, us); };
  client->starte();

  auto host = UDPSteckdose::erzeuge(0);
  host->beiDatagramm = [empfang](std::span<const std::uint8_t> bytes, const Trelvani::SocketAddress&,
                                 std::uint64_t) -> std::optional<Bytes> {
    empfang->melde([&](Empfang& e) { e.antworten.emplace_back(bytes.begin(), bytes.end()); });
    return std::nullopt;
  };
  host->starte();

  auto hostSitzung = Trelvani::UDPAEADSession::fromExporter(exporter, true);
  const auto ziel = loopback(client->port);
  const Bytes bewegung = Trelvani::EventPacket{0x01, 0, Bytes(8, 0)}.serialize();
  const Bytes taste = Trelvani::EventPacket{0x06, 0, Bytes(9, 0)}.serialize();
  ASSERT_TRUE(host->sende(*hostSitzung->seal(Subtype::event, bewegung), ziel));
  ASSERT_TRUE(host->sende(*hostSitzung->seal(Subtype::event, taste), ziel));
  // The echo request goes last on purpose. Once its answer is back, the receive thread has already
  // dealt with the two events before it, so typen can be checked without a further wait.
  ASSERT_TRUE(host->sende(*hostSitzung->seal(Subtype::echoRequest, Trelvani::UDPEchoWire::request(5, 77)), ziel));

  ASSERT_TRUE(empfang->warte([](const Empfang& e) { return !e.antworten.empty(); }));
  const auto stand = empfang->kopie();
  EXPECT_EQ(stand.typen, std::vector<std::uint8_t>{0x01});  // the key event is TCP-only
  const auto& antwort = stand.antworten.front();
  const auto kopf = Trelvani::UDPAEAD::Header::parse(antwort);
  ASSERT_TRUE(kopf);
  EXPECT_EQ(kopf->subtype, Subtype::echoResponse);
  const auto offen = hostSitzung->open(*kopf, antwort);
  ASSERT_TRUE(offen);
  const auto echo = Trelvani::UDPEchoWire::parseResponse(*offen);
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->seq, 5u);
  EXPECT_EQ(echo->t0, 77u);
  // t1 and t2 are taken while the client runs, so only their order can be checked; seq and t0 must
  // come back exactly as sent, 5 and 77.
  EXPECT_LE(echo->t1, echo->t2);
  EXPECT_EQ(udp->zahlen(), (TrelvaniLeitung::ClientUDP::Zahlen{3, 1, 1, 0, 1}));

  client->schliesse();
  host->schliesse();
  ASSERT_TRUE(TestSupport::losgelassen(client));
  ASSERT_TRUE(TestSupport::losgelassen(host));
}

// Closing from another thread while a datagram is being handled: the socket
// stays ours until the handler is done, and schliesse returns only then, so
// the number can never be reused under the receive thread.
TEST(ClientUDPSteckdose, CloseWaitsForTheReceiveThreadBeforeTheHandleGoes) {
  // A handshake between two threads: the receive thread sets imHandler, the test answers with
  // weiter, and the receive thread then notes whether the handle still worked.
  struct Zustand {
    bool imHandler = false;
    bool weiter = false;
    bool handleLebteNachSchliesse = false;
  };
  auto zustand = std::make_shared<TestSupport::Gemeldet<Zustand>>();
  auto client = UDPSteckdose::erzeuge(0);
  // The handler gets the bare number rather than the socket pointer; a client captured in its own
  // handler would keep itself alive.
  const auto fd = client->fd;
  client->beiDatagramm = [zustand, fd](std::span<const std::uint8_t>, const Trelvani::SocketAddress&,
                                       std::uint64_t) -> std::optional<Bytes> {
    zustand->melde([](Zustand& z) { z.imHandler = true; });
    zustand->warte([](const Zustand& z) { return z.weiter; });
    const bool lebt = Plattform::eigeneAdresse(fd).has_value();
    zustand->melde([lebt](Zustand& z) { z.handleLebteNachSchliesse = lebt; });
    return std::nullopt;
  };
  client->starte();
  // This socket only sends, so it is never started and needs no handler.
  auto host = UDPSteckdose::erzeuge(0);
  ASSERT_TRUE(host->sende(Bytes{1, 2, 3}, loopback(client->port)));
  // Without this wait the close could come before the datagram is handled, and the test would
  // prove nothing.
  ASSERT_TRUE(zustand->warte([](const Zustand& z) { return z.imHandler; }));

  std::atomic<bool> zu{false};
  // The close needs its own thread: it blocks until the handler returns, and the handler waits for
  // weiter, which this thread sets.
  std::thread schliesser([&] {
    client->schliesse();
    zu.store(true);
  });
  // Gives the closer time to get into schliesse. If it starts late, zu is still false, so slow
  // scheduling cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(zu.load());
  zustand->melde([](Zustand& z) { z.weiter = true; });
  schliesser.join();
  // Reading after the join is enough: the handler stores its finding before it returns, and
  // schliesse waits for that return.
  EXPECT_TRUE(zustand->kopie().handleLebteNachSchliesse);
  client->schliesse();  // a second close is harmless

  host->schliesse();
  ASSERT_TRUE(TestSupport::losgelassen(client));
  ASSERT_TRUE(TestSupport::losgelassen(host));
}

// A forced failure ends the loop through beiEnde without closing the socket.
TEST(ClientUDPSteckdose, AbortReportsTheEndAndLeavesTheSocketOpenUntilClosed) {
  // The optional keeps "no end reported yet" apart from every possible code, 0 included.
  auto ende = std::make_shared<TestSupport::Gemeldet<std::optional<std::int32_t>>>();
  auto client = UDPSteckdose::erzeuge(0);
  client->beiEnde = [ende](std::int32_t code) { ende->melde([code](auto& e) { e = code; }); };
  client->starte();
  client->brichAb();
  ASSERT_TRUE(ende->warte([](const auto& e) { return e.has_value(); }));
  EXPECT_EQ(*ende->kopie(), UDPSteckdose::abbruchCode);
  EXPECT_TRUE(Plattform::eigeneAdresse(client->fd).has_value());
  client->schliesse();
  ASSERT_TRUE(TestSupport::losgelassen(client));
}
