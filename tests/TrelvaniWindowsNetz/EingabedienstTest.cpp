// The input service on its own, in the logging input mode: what the UDP
// receive thread holds of it.
#include "TrelvaniWindowsNetz/Prozess/Eingabedienst.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using TrelvaniWindowsNetz::Eingabedienst;

// The receive thread keeps calling its hook until its socket is closed, which
// may be after the client and its input service are gone: the hook must hold
// the UDP end alone, neither keeping the service alive (it would then end on
// that thread) nor reaching into it.
TEST(Eingabedienst, TheDatagramHookHoldsOnlyTheUdpEnd) {
  Trelvani::MainQueueTestDriver treiber;
  auto dienst = Eingabedienst::erzeuge(treiber.queue, {});
  EXPECT_TRUE(dienst->starte({}).empty());  // the logging mode starts nothing to stop
  EXPECT_FALSE(dienst->starteBildschirmabfrage().offen());
  const auto haken = dienst->datagrammhaken();
  const auto spiele = dienst->spieleHaken();
  const std::weak_ptr<Eingabedienst> schwach = dienst;
  dienst.reset();
  EXPECT_TRUE(schwach.expired());

  const std::array<std::uint8_t, 40> bytes{};
  Trelvani::SocketAddress absender;
  absender.family = Trelvani::SocketAddress::Family::ipv4;
  absender.port = 47000;
  EXPECT_FALSE(haken(bytes, absender, 0).has_value());  // no session key: dropped
  spiele();                                             // the batch task of a gone service does nothing
}

}  // namespace
