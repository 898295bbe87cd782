// The mouse-yield notice, network metrics, local address choice with link
// labels, and UDP address observation.
#include <gtest/gtest.h>

#include <cstring>

#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Host/Focus/MouseYieldNotice.h"
#include "Trelvani/Host/Network/LocalAddressSelection.h"
#include "Trelvani/Host/Network/NetworkMetrics.h"
#include "Trelvani/Host/Network/UDPAddressObservation.h"

using namespace Trelvani;

namespace {

using Trelvani::UUID;  // the Windows headers declare a UUID of their own
using T = MouseYieldNotice::Transition;
// Both ids change with every run, so the notice tests may rely only on the two being different.
const UUID a = UUID::random(), b = UUID::random();

// Times are in seconds and holds in milliseconds: 3000 ms noted at 10 ends at 13. Mouse movement
// on the host shows the notice when 0.3 s are left (12.7) but not when 0.2 s are left (12.8), so
// the limit lies between the two.
TEST(MouseYieldNotice, ShowsOnlyWithEnoughHoldLeft) {
  MouseYieldNotice n;
  EXPECT_FALSE(n.noteYield(a, 3000, 10));  // a hold alone shows nothing
  EXPECT_FALSE(n.isVisible());
  // The copy is taken while the notice is still hidden, so both calls below start from the same
  // state and differ only in their time.
  MouseYieldNotice late = n;
  EXPECT_EQ(n.noteHostMouse(a, 12.7), T::shown(a));
  EXPECT_FALSE(late.noteHostMouse(a, 12.8));
  EXPECT_FALSE(n.noteHostMouse(a, 12.7));  // already shown
  EXPECT_NEAR(n.remaining(12), 1.0, 1e-9);
  // The fraction is measured against the whole hold, not the time since the notice appeared: 13 -
  // 11.5 = 1.5 s of 3 s gives 0.5.
  EXPECT_NEAR(n.remainingFraction(11.5), 0.5, 1e-9);
  // Unclamped this would be 8 s of 3 s, well above a full bar.
  EXPECT_EQ(n.remainingFraction(5), 1.0);  // clock went backwards
  // With no hold there is no length to divide by, and the result must still be a plain 0 rather
  // than NaN.
  EXPECT_EQ(MouseYieldNotice{}.remainingFraction(0), 0.0);
}

// Walks the visible notice through each way it can change. Every returned transition names the
// machine or the reason, and an empty result means that nothing on screen has to change.
TEST(MouseYieldNotice, ExtendFreeSwitchAndHide) {
  MouseYieldNotice n;
  n.noteYield(a, 3000, 0);
  n.noteHostMouse(a, 0);
  EXPECT_EQ(n.noteYield(a, 3000, 1), T::extended(a));
  // A hold for another machine is recorded but does not take over the notice, which still belongs
  // to a. Only host mouse movement aimed at b switches it, two lines further down.
  EXPECT_FALSE(n.noteYield(b, 3000, 1));
  EXPECT_EQ(n.phase, MouseYieldNotice::Phase::blocked(a));
  EXPECT_EQ(n.noteHostMouse(b, 1.5), T::shown(b));
  // A yield of 0 ms ends the hold at once. The freed notice then stays for 2.5 s, from 2 to 4.5,
  // and the tick at 4.5 already hides it.
  EXPECT_EQ(n.noteYield(b, 0, 2), T::freed(b));
  EXPECT_FALSE(n.tick(4.4, b));
  EXPECT_EQ(n.tick(4.5, b), T::hidden("done"));
  EXPECT_FALSE(n.isVisible());

  MouseYieldNotice home;
  home.noteYield(a, 3000, 0);
  home.noteHostMouse(a, 0);
  // No target means that the focus is back on the host, which hides the notice although the hold
  // runs until 3. The hold itself survives, so the mouse movement at 1 can bring the notice back
  // for the next check.
  EXPECT_EQ(home.tick(1, std::nullopt), T::hidden("focus-home"));
  home.noteHostMouse(a, 1);
  EXPECT_EQ(home.tick(1.1, b), T::hidden("target-changed"));

  // The hold runs out while input still goes to the client; exactly at `until` it is gone.
  MouseYieldNotice expiry;
  // The hold covers 0 up to but not including 1.0: the tick at 0.999 changes nothing, the one at
  // 1.0 frees the machine.
  expiry.noteYield(a, 1000, 0);
  expiry.noteHostMouse(a, 0);
  EXPECT_FALSE(expiry.tick(0.999, a));
  EXPECT_EQ(expiry.tick(1.0, a), T::freed(a));
  // Expiry also drops the stored end time, so no stale hold is left for a later mouse movement.
  EXPECT_EQ(expiry.latestUntil, 0);
  // The freed notice is still on screen at 1.2, so a new hold turns it back to blocked without
  // another mouse movement.
  EXPECT_EQ(expiry.noteYield(a, 500, 1.2), T::extended(a));
  EXPECT_EQ(expiry.phase, MouseYieldNotice::Phase::blocked(a));
}

// An emergency exit clears all holds whether or not the notice is visible, but only a visible
// notice turns into the disconnected one.
TEST(MouseYieldNotice, EmergencyExit) {
  MouseYieldNotice hidden;
  hidden.noteYield(a, 3000, 0);
  EXPECT_FALSE(hidden.noteEmergencyExit(1));
  EXPECT_TRUE(hidden.blocks.empty());
  // The hold would have had 2 s left, enough to show the notice, so an empty result proves that
  // the exit removed it.
  EXPECT_FALSE(hidden.noteHostMouse(a, 1));

  MouseYieldNotice shown;
  shown.noteYield(a, 3000, 0);
  shown.noteHostMouse(a, 0);
  EXPECT_EQ(shown.noteEmergencyExit(1), T::disconnected());
  shown.noteYield(a, 3000, 2);
  EXPECT_FALSE(shown.noteHostMouse(a, 2));  // the disconnected notice stays
  // The disconnected notice outlasts both the new hold, which ends at 5, and the loss of the
  // target. It goes at 5.5, 4.5 s after the exit, and the reason is "done" rather than
  // "focus-home".
  EXPECT_FALSE(shown.tick(5.4, a));
  EXPECT_EQ(shown.tick(5.5, std::nullopt), T::hidden("done"));
}

// One metrics object is fed throughout, so the later expectations depend on the samples and calls
// before them, up to the final log text.
TEST(NetworkMetrics, SamplesGradesAndTexts) {
  NetworkMetrics m;
  EXPECT_EQ(m.compactLogDescription(), "📊 RTT=0.0ms 🟢, Jitter=0.0ms, Loss=0.00%, Interface=unknown");
  // Nine samples are one too few for the percentile, which stays 0. The tenth makes it available:
  // of 1...10 it picks the largest, 10.
  for (int i = 1; i <= 9; ++i) m.updateRTT(i);
  EXPECT_EQ(m.jitterP95, 0);
  m.updateRTT(10);
  EXPECT_EQ(m.jitterP95, 10);
  // This makes 101 samples in a window of 100, so the oldest value, 1, drops out and 2 becomes the
  // front.
  for (int i = 11; i <= 101; ++i) m.updateRTT(i);
  EXPECT_EQ(m.rttSamples.size(), 100u);
  EXPECT_EQ(m.rttSamples.front(), 2);
  EXPECT_EQ(m.jitterP95, 97);  // the 96th smallest of 2...101

  // The pairs sit on both sides of each limit: 8.0 already counts as good and 15.0 as poor. NaN
  // compares false with every number and must end up as poor, not as excellent.
  const std::pair<double, NetworkMetrics::Quality> grades[] = {{7.9, NetworkMetrics::Quality::excellent},
                                                               {8.0, NetworkMetrics::Quality::good},
                                                               {14.9, NetworkMetrics::Quality::good},
                                                               {15.0, NetworkMetrics::Quality::poor},
                                                               {std::nan(""), NetworkMetrics::Quality::poor}};
  for (auto [rtt, q] : grades) {
    NetworkMetrics g;
    g.rttMs = rtt;
    EXPECT_EQ(g.quality(), q) << rtt;
  }
  // Sent comes first, then received: 50 of 200 missing is 25 percent.
  m.updatePacketLoss(200, 150);
  EXPECT_EQ(m.packetLoss, 25.0);
  // Nothing sent must give 0 instead of a division by zero, and it also replaces the 25 from
  // before.
  m.updatePacketLoss(0, 0);
  EXPECT_EQ(m.packetLoss, 0);
  m.updatePacketLoss(10, 20);  // more received than sent: no negative loss
  EXPECT_EQ(m.packetLoss, 0);
  m.updateInterface("en0");
  // RTT is the latest sample, 101, not an average. Loss reads 0.00% because the last update had
  // more received than sent.
  EXPECT_EQ(m.logDescription(), "📊 Network Metrics:\n   RTT: 101.0ms 🔴\n   Jitter (P95): 97.0ms\n   Loss: 0.00%\n"
                                "   Interface: en0\n   Samples: 100");
  EXPECT_EQ(description(NetworkMetrics::Quality::good), "Good");
}

// The second argument of select names the Wi-Fi interface, so en1 ranks behind wired ones.
// Link-local addresses rank behind both.
TEST(LocalAddresses, Selection) {
  using C = NetworkInterfaceAddress;
  const C wired{"en0", "192.168.1.5", false}, wifi{"en1", "192.168.1.9", false}, ll{"en0", "169.254.3.4", false};
  using S = LocalAddressSelection;
  // The wired address wins although it is listed last, so rank decides before list order.
  EXPECT_EQ(S::select({wifi, ll, wired}, "en1").ipv4, "192.168.1.5");
  // A routable Wi-Fi address beats a wired link-local one; the next line shows that link-local is
  // still used when nothing else exists.
  EXPECT_EQ(S::select({wifi, ll}, "en1").ipv4, "192.168.1.9");
  EXPECT_EQ(S::select({ll}, "en1").ipv4, "169.254.3.4");
  // With equal rank the first in the list wins, so the order of the candidates matters.
  EXPECT_EQ(S::select({{"en3", "10.0.0.3", false}, {"en4", "10.0.0.4", false}}, std::nullopt).ipv4, "10.0.0.3");
  // Neither IPv6 link-local nor loopback is offered. lo1 passes the name check below, so ::1 has
  // to be turned down by its address.
  EXPECT_EQ(S::select({{"en0", "fe80::1", true}, {"lo1", "::1", true}}, std::nullopt), S::Selection{});
  EXPECT_EQ(S::select({{"en1", "2001:db8::9", true}, {"en0", "2001:db8::5", true}}, "en1").ipv6, "2001:db8::5");

  // The check looks at more than the prefix: bridge0 and lo1 pass, while bridge100 and lo0 do not.
  for (auto name : {"bridge0", "lo1", "en0"}) EXPECT_TRUE(S::isAdvertisable(name)) << name;
  for (auto name : {"bridge100", "awdl0", "llw0", "utun3", "ap1", "XHC20", "lo0", "vmenet:Hyper-V"})
    EXPECT_FALSE(S::isAdvertisable(name)) << name;
  // Neither candidate counts: one is on the Wi-Fi interface, the other is wired but only
  // link-local.
  EXPECT_FALSE(S::hasWiredRoutedAddress({wifi, ll}, "en1"));
  EXPECT_TRUE(S::hasWiredRoutedAddress({{"en5", "10.0.0.2", false}}, "en1"));
  EXPECT_TRUE(S::isIPv4LinkLocal("169.254.0.1"));
  const auto live = S::currentCandidates();  // whatever this machine has, without zones
  // The list may be empty on a machine without a network, in which case the loop checks nothing
  // and the test still passes.
  for (const auto& c : live) EXPECT_EQ(c.address.find('%'), std::string::npos);
}

// A label is taken from the path's interface name, then from the address scope, then from the
// service's connection type. The source field records which of them was used.
TEST(LocalAddresses, LinkLabels) {
  // The name is trimmed and outranks the hint: awdl0 is labelled AWDL even though the hint says
  // Wi-Fi.
  const auto path = LinkLabelRule::label(" awdl0 ", LinkInterfaceHint::wifi, std::nullopt, ConnectionType::lan);
  EXPECT_EQ(path, (LinkLabel{LinkInterfaceKind::awdl, "awdl0", ConnectionType::lan, LinkLabel::Source::path}));
  // svc appears because the service type, lan, differs from the link, awdl. linkSrc is left out
  // when the label comes from the path.
  EXPECT_EQ(path.logFields(), (std::map<std::string, std::string>{{"type", "AWDL"}, {"iface", "awdl0"}, {"link", "awdl"},
                                                                  {"svc", "lan"}}));
  EXPECT_EQ(LinkLabelRule::label("en0", LinkInterfaceHint::wiredEthernet, std::nullopt, ConnectionType::lan).kind,
            LinkInterfaceKind::wired);
  EXPECT_EQ(LinkLabelRule::label("en1", LinkInterfaceHint::wifi, std::nullopt, ConnectionType::lan).kind,
            LinkInterfaceKind::wifi);
  // An empty path name counts as missing, so the scope en0 steps in. Without a usable hint it
  // cannot be told whether en0 is wired or Wi-Fi, hence the general kind lan.
  const auto scope = LinkLabelRule::label("", LinkInterfaceHint::unknown, "en0", ConnectionType::awdl);
  EXPECT_EQ(scope, (LinkLabel{LinkInterfaceKind::lan, "en0", ConnectionType::awdl, LinkLabel::Source::scope}));
  EXPECT_TRUE(scope.serviceDiffers());
  EXPECT_EQ(scope.logFields().at("svc"), "awdl");
  // A scope of "4" is a number and not an interface name, so it is passed over and only the
  // service type is left.
  const auto service = LinkLabelRule::label(std::nullopt, LinkInterfaceHint::unknown, "4", ConnectionType::awdl);
  EXPECT_EQ(service, (LinkLabel{LinkInterfaceKind::awdl, std::nullopt, ConnectionType::awdl, LinkLabel::Source::service}));
  EXPECT_EQ(service.logFields(), (std::map<std::string, std::string>{{"type", "AWDL"}, {"iface", "-"}, {"link", "awdl"},
                                                                     {"linkSrc", "service"}}));
  EXPECT_EQ(service.transport(), ConnectionType::awdl);
  EXPECT_EQ(LinkLabelRule::scope("fe80::1%en0"), "en0");
  // An empty zone counts as no zone.
  EXPECT_FALSE(LinkLabelRule::scope("fe80::1%"));
  EXPECT_FALSE(LinkLabelRule::scope("10.0.0.1"));
}

// Expects a numeric address, since the parse result is unwrapped without a check.
SocketAddress v4(const char* text, std::uint16_t port = 0) { return SocketAddress::fromNumeric(text, port).value(); }

TEST(UDPAddressObservation, NormalizeCompareSample) {
  using O = UDPAddressObservation;
  // The mapped IPv4 prefix is recognised in upper case too, and the zone is removed with it, so
  // the same peer compares equal in either notation.
  EXPECT_EQ(O::normalize("::FFFF:192.0.2.7%en0"), "192.0.2.7");
  EXPECT_EQ(O::normalize("fe80::1%en0"), "fe80::1");
  EXPECT_FALSE(O::normalize("%en0"));
  EXPECT_FALSE(O::normalize(""));
  EXPECT_FALSE(O::isMismatch("::ffff:10.0.0.5", "10.0.0.5"));
  // A missing address is no evidence of a mismatch, so it does not raise one.
  EXPECT_FALSE(O::isMismatch("10.0.0.5", std::nullopt));
  EXPECT_TRUE(O::isMismatch("10.0.0.6", "10.0.0.5"));
  EXPECT_TRUE(LearnedUDPEndpoint::isNewEndpoint("10.0.0.5", std::nullopt));
  // The observed address comes first, the known one second. Observing nothing is not a new
  // endpoint, whereas a first observation with nothing known is.
  EXPECT_FALSE(LearnedUDPEndpoint::isNewEndpoint(std::nullopt, "10.0.0.5"));
  EXPECT_FALSE(LearnedUDPEndpoint::isNewEndpoint("::ffff:10.0.0.5", "10.0.0.5"));

  const Date t = Date{} + std::chrono::seconds(1000);
  // Samples are at least 5 s apart, and exactly 5.0 s is enough. The flag skips the wait, and
  // without an earlier sample there is nothing to wait for.
  EXPECT_FALSE(O::shouldSample(t, addingSeconds(t, 4.9), false));
  EXPECT_TRUE(O::shouldSample(t, addingSeconds(t, 5.0), false));
  EXPECT_TRUE(O::shouldSample(t, t, true));
  EXPECT_TRUE(O::shouldSample(std::nullopt, t, false));
  EXPECT_TRUE(LearnedUDPEndpoint::useLearned(addingSeconds(t, -12), t, false));
  // The last argument sets a shorter age limit: 12 s is too old with it but accepted without it,
  // while 9.9 s passes with it. An address without a learning time is not used in either case.
  EXPECT_FALSE(LearnedUDPEndpoint::useLearned(addingSeconds(t, -12), t, true));
  EXPECT_TRUE(LearnedUDPEndpoint::useLearned(addingSeconds(t, -9.9), t, true));
  EXPECT_FALSE(LearnedUDPEndpoint::useLearned(std::nullopt, t, false));
}

TEST(UDPAddressObservation, DescribeCache) {
  using O = UDPAddressObservation;
  const std::uint64_t base = 1'000'000'000'000ull;
  const auto first = v4("192.0.2.1", 1);
  EXPECT_EQ(O::describe(first, base), "192.0.2.1");
  // The counter belongs to the class and keeps counting across calls, so the test compares
  // differences and not absolute values.
  const int misses = O::describeUncachedCount();
  EXPECT_EQ(O::describe(first, base + 1), "192.0.2.1");
  EXPECT_EQ(O::describeUncachedCount(), misses);
  EXPECT_EQ(O::describe(first, base + O::describeCacheTTL), "192.0.2.1");  // 30 s old: recomputed
  EXPECT_EQ(O::describeUncachedCount(), misses + 1);

  // 64 distinct entries fill the cache; the 65th empties it before it is stored.
  for (int i = 2; i <= 64; ++i) O::describe(v4("192.0.2.1", static_cast<std::uint16_t>(i)), base + O::describeCacheTTL);
  // Port 1 from above and ports 2 to 64 make exactly 64 entries at this point.
  const int before = O::describeUncachedCount();
  O::describe(v4("192.0.2.1", 65), base + O::describeCacheTTL);
  // Port 1 was cached only a moment ago and would still be fresh. That it counts as a second miss,
  // after port 65, shows that the cache was emptied.
  O::describe(first, base + O::describeCacheTTL + 1);
  EXPECT_EQ(O::describeUncachedCount(), before + 2);

  // An address that was never filled in has no text.
  EXPECT_FALSE(O::describe(SocketAddress{}, base));
}

}  // namespace
