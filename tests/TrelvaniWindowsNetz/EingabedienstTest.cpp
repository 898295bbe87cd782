// The input service on its own, in the logging input mode: what the UDP
// receive thread holds of it.
#include "TrelvaniWindowsNetz/Prozess/Eingabedienst.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPSourceAddress.h"
#include "Trelvani/Protocol/EventPacket.h"

namespace {

using TrelvaniWindowsNetz::Eingabedienst;
using Trelvani::Crypto::Bytes;

// The receive thread keeps calling its hook until its socket is closed, which
// may be after the client and its input service are gone: the hook must hold
// the UDP end alone, neither keeping the service alive (it would then end on
// that thread) nor reaching into it. A sealed move that opens after the
// service is gone still goes the whole way of the hand-over, into the buffer
// and one task on the main queue, and that task does nothing.
TEST(Eingabedienst, TheDatagramHookHoldsOnlyTheUdpEnd) {
  Trelvani::MainQueueTestDriver treiber;
  auto dienst = Eingabedienst::erzeuge(treiber.queue, {});
  EXPECT_TRUE(dienst->starte({}).empty());  // the logging mode starts nothing to stop
  EXPECT_FALSE(dienst->starteBildschirmabfrage().offen());

  const Bytes exporter(32, 7);
  const auto absender = Trelvani::SocketAddress::fromNumeric("127.0.0.1", 47000).value();
  ASSERT_TRUE(dienst->udp().setze(exporter, {*Trelvani::UDPSourceAddress::from(absender)}, "127.0.0.1:47265"));
  const auto host = Trelvani::UDPAEADSession::fromExporter(exporter, true);

  const auto haken = dienst->datagrammhaken();
  const auto spiele = dienst->spieleHaken();
  const auto stau = dienst->stau();
  const std::weak_ptr<Eingabedienst> schwach = dienst;
  dienst.reset();
  EXPECT_TRUE(schwach.expired());

  const auto zug = Trelvani::EventPacket{0x01, 1234, Bytes(8, 0)}.serialize();
  const auto datagramm = host->seal(Trelvani::UDPAEAD::Subtype::event, zug);
  ASSERT_TRUE(datagramm);
  EXPECT_FALSE(haken(*datagramm, absender, 0).has_value());  // a move gets no answer
  EXPECT_EQ(stau->wartend(), 1u);          // opened and laid into the buffer
  EXPECT_EQ(treiber.runUntilIdle(), 1u);   // its one batch task, which finds no service
  EXPECT_EQ(stau->wartend(), 1u);          // and so takes nothing
  spiele();                                // the batch task of a gone service does nothing
  EXPECT_EQ(stau->wartend(), 1u);
}

// The health line counts the moves that waited longer than the linger's
// bound from their arrival to their batch's start, since the line before.
TEST(Eingabedienst, CountsTheMovesThatWaitedPastTheBoundForTheirBatch) {
  Trelvani::MainQueueTestDriver treiber;
  auto dienst = Eingabedienst::erzeuge(treiber.queue, {});
  EXPECT_TRUE(dienst->starte({}).empty());
  const Bytes exporter(32, 7);
  const auto absender = Trelvani::SocketAddress::fromNumeric("127.0.0.1", 47000).value();
  ASSERT_TRUE(dienst->udp().setze(exporter, {*Trelvani::UDPSourceAddress::from(absender)}, "127.0.0.1:47265"));
  const auto host = Trelvani::UDPAEADSession::fromExporter(exporter, true);
  const auto haken = dienst->datagrammhaken();
  const auto feld = [&](const std::string& name) { return dienst->eingabeStand().at(name); };
  EXPECT_EQ(feld("moveOverBound"), "0");
  for (std::uint32_t i = 1; i <= 2; ++i) {
    const auto zug = Trelvani::EventPacket{0x01, 1000 + i, Bytes(8, 0)}.serialize();
    const auto datagramm = host->seal(Trelvani::UDPAEAD::Subtype::event, zug);
    ASSERT_TRUE(datagramm);
    EXPECT_FALSE(haken(*datagramm, absender, 0).has_value());
  }
  // The main thread comes back well past the 250 us: both moves waited too long.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  treiber.runUntilIdle();
  EXPECT_EQ(feld("udpBatches"), "1");
  EXPECT_EQ(feld("moveOverBound"), "2");
  dienst->gesundheitGemeldet();
  EXPECT_EQ(feld("moveOverBound"), "0");
}

}  // namespace
