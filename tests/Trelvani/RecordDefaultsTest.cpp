// The values records and operations start from when the caller leaves them
// out, as far as they can be seen from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "TestSupport/TempDir.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Focus/ClientFocusManager.h"
#include "Trelvani/Focus/FocusTokenManager.h"
#include "Trelvani/Focus/HeartbeatPacing.h"
#include "Trelvani/Focus/OwnServiceNames.h"
#include "Trelvani/Focus/PeerIdentity.h"
#include "Trelvani/Network/UDPAEADInbound.h"
#include "Trelvani/Network/UDPAEADReceiveStats.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPSourceAddress.h"
#include "Trelvani/Network/UDPUnknownSourceBudget.h"
#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Host/CursorSpeedBoost.h"
#include "Trelvani/Host/Diagnostics/RuckelMonitor.h"
#include "Trelvani/Host/Display/CursorDisplayTracker.h"
#include "Trelvani/Host/Domain/FleetWakeRule.h"
#include "Trelvani/Host/Domain/LayoutPlacementRule.h"
#include "Trelvani/Host/Domain/LayoutRouteIndex.h"
#include "Trelvani/Host/Domain/McpSettingValueRule.h"
#include "Trelvani/Host/Domain/RuckelAssessment.h"
#include "Trelvani/Domain/SetupMacRow.h"
#include "Trelvani/Host/Domain/ShortMacName.h"
#include "Trelvani/Host/FileDrag/FileDragCancelSequence.h"
#include "Trelvani/Host/Fleet/FleetUpdateProgress.h"
#include "Trelvani/Host/Security/PairingSession.h"
#include "Trelvani/Host/FileDrop/FileDropTargetOrder.h"
#include "Trelvani/Host/Focus/MouseYieldNotice.h"
#include "Trelvani/Host/FreezeLeaseWatchdog.h"
#include "Trelvani/Host/MachinePickerLayout.h"
#include "Trelvani/Host/Network/AutoConnectSelection.h"
#include "Trelvani/Host/Network/BatchPlaybackQueue.h"
#include "Trelvani/Host/Network/EventCoalescer.h"
#include "Trelvani/Host/Network/HandshakeGate.h"
#include "Trelvani/Host/Network/KnownPeers.h"
#include "Trelvani/Host/Network/LocalCapabilities.h"
#include "Trelvani/Host/Network/NetworkMetrics.h"
#include "Trelvani/Host/Network/UDPAddressObservation.h"
#include "Trelvani/Host/PairingPrompt.h"
#include "Trelvani/Host/PointerGestures.h"
#include "Trelvani/Protocol/PacketFramer.h"
#include "Trelvani/Security/DERReader.h"
#include "Trelvani/Host/Security/SecureFileReader.h"
#include "Trelvani/Host/Transfer/BulkFramer.h"
#include "Trelvani/Host/Transfer/BulkTransfer.h"
#include "Trelvani/Host/Domain/LinuxPeerRule.h"
#include "Trelvani/Host/Domain/RoleMemory.h"
#include "Trelvani/Host/FileDrop/FileDropSettings.h"
#include "Trelvani/Host/Network/ClockOffsetEstimator.h"
#include "Trelvani/Host/Network/ConnectionPinRegistry.h"
#include "Trelvani/Host/Network/LocalCapabilities.h"
#include "Trelvani/Host/Network/RedialTarget.h"
#include "Trelvani/Network/UDPReplayWindow.h"
#include "Trelvani/Protocol/ClipboardReassembler.h"

using namespace Trelvani;

namespace {

using Trelvani::UUID;  // not the platform's

// Checks default values from outside in three ways: reading a fresh record's fields, comparing a
// call that leaves arguments out with one that spells them out, and probing values on both sides
// of a limit. A row pairs a label with a closure of expectations, and the tests near the end walk
// one table of rows each, setting the label as trace text before running the closure. Rows build
// their objects locally, so they can be added or reordered freely. A separate last test drives a
// client focus manager and changes the process-wide own service names, which it has to clear
// again.
struct Row {
  // A bare pointer is enough because the tables fill it with string literals, which live as long
  // as the program. A label built at run time would need an owning string here.
  const char* what;
  // Returns void because the ASSERT macros used in some rows expand to a return without a value.
  // Such a failure ends that row's closure, not the loop that called it.
  std::function<void()> check;
};

// The size check matters as much as the zero check: all_of is true for an empty range, so a
// histogram without buckets would otherwise pass as all zero.
bool allZero(const UDPOpenDurationHistogram& h) {
  const auto& b = h.buckets();
  return b.size() == 281 && std::all_of(b.begin(), b.end(), [](std::uint32_t v) { return v == 0; }) && h.count() == 0 &&
         h.maxNs() == 0;
}

// The tables are filled during static initialisation, before main. Keeping the work inside
// closures means the code under test runs only once a test calls the row, when gtest can report a
// failure.
const std::vector<Row> kRows = {
    {"HelloBodyV2 build", [] { EXPECT_EQ(HelloBodyV2{}.build, ""); }},
    {"HelloDisplayName.sanitize maxCharacters 64",
     [] { EXPECT_EQ(HelloDisplayName::sanitize(std::string(70, 'x')), std::string(64, 'x')); }},
    {"HelloV2Configuration",
     [] {
       const HelloV2Configuration c;
       EXPECT_EQ(c.channelRole, HelloBodyV2::ChannelRole::control);
       EXPECT_EQ(c.capabilities.rawValue, 0);
       // This line and the next together pin two things: the default equals current(), and
       // current() consists of udpAEAD alone. Adding a requirement to current() therefore fails
       // here first.
       EXPECT_EQ(c.requirements.rawValue, HelloSecurityRequirements::udpAEAD);
       EXPECT_EQ(c.requirements, HelloSecurityRequirements::current());
       EXPECT_TRUE(c.acceptsLegacyV1);
       EXPECT_EQ(c.callerTrust, OneSidedPairingRule::PeerTrust::known);
       // Trust enforcement starts off here, whereas requireTrust in HandshakeGate::Configuration
       // starts on; the two defaults are independent and must not be aligned by mistake.
       EXPECT_FALSE(c.enforcesTrust);
     }},
    {"HelloV2Configuration sessionNonce drawn anew for each configuration",
     [] {
       // Two objects are needed because a nonce fixed at compile time would pass a length check on
       // one object and show up only as equality between two.
       const HelloV2Configuration a, b;
       EXPECT_EQ(a.sessionNonce.size(), 32u);
       EXPECT_EQ(b.sessionNonce.size(), 32u);
       EXPECT_NE(a.sessionNonce, b.sessionNonce);
       // The inequality above would still hold if one of the two nonces were left zero-filled, so
       // the first is compared with 32 zero bytes as well.
       EXPECT_NE(a.sessionNonce, HelloBytes(32, 0));
     }},
    {"HelloV2Handshake phase",
     [] { EXPECT_EQ(HelloV2Handshake(HelloV2Configuration{}).phase(), HelloV2Handshake::Phase::notStarted); }},
    {"DERReader from",
     [] {
       const std::vector<std::uint8_t> list{0x02, 0x01, 0x05};
       const std::array<std::uint8_t, 3> raw{0x02, 0x01, 0x05};
       // The vector and the array are both accepted as sources, and leaving out the start position
       // has to mean the first byte for either.
       EXPECT_EQ(DERReader(list).pos, 0);
       EXPECT_EQ(DERReader(raw).pos, 0);
     }},
    {"UDPAEADSession initialCounter and replay window",
     [] {
       const auto session = UDPAEADSession::fromExporter(HelloBytes(32, 0x42), true);
       // The factory's result can be empty, so it must be checked before the dereferences below;
       // on failure the row ends here.
       ASSERT_TRUE(session);
       EXPECT_EQ(session->sendStats().sealed, 0u);
       // Counter 0 is a valid first counter. A new replay window must report it as fresh, not
       // treat 0 as a number already seen.
       EXPECT_EQ(session->replayVerdict(0), UDPReplayWindow::Verdict::fresh);
     }},
    {"UDPUnknownSourceBudget: 64 shared tokens, 4 per source, all full",
     [] {
       UDPUnknownSourceBudget shared;
       // The time argument stays 0, so no time passes in which tokens could refill and the 65th
       // take has to fail. Without a source address the limit of 4 does not apply, or the fifth
       // take would already stop the loop.
       for (int i = 0; i < 64; ++i) ASSERT_TRUE(shared.take(std::nullopt, 0)) << i;
       EXPECT_FALSE(shared.take(std::nullopt, 0));

       // A second budget is used because the first has spent its 64 shared tokens and would refuse
       // these takes for that reason.
       UDPUnknownSourceBudget perSource;
       const auto source = UDPSourceAddress::fromString("192.168.1.9");
       for (int i = 0; i < 4; ++i) ASSERT_TRUE(perSource.take(source, 0)) << i;
       EXPECT_FALSE(perSource.take(source, 0));
       // Another address still gets a token at the same instant, which proves that the refusal
       // before it came from the first address's own limit of 4 and not from the shared one.
       EXPECT_TRUE(perSource.take(UDPSourceAddress::fromString("192.168.1.10"), 0));
     }},
    {"UDPAEADInbound: empty sources, zeroed statistics, no drop callback needed",
     [] {
       UDPAEADInbound inbound(std::make_shared<UDPAEADChannel>(), [] { return std::uint64_t{0}; });
       EXPECT_TRUE(inbound.sources().entries().empty());
       EXPECT_EQ(inbound.stats(), UDPAEADReceiveStats{});
       EXPECT_TRUE(allZero(inbound.stats().open));
       const std::vector<std::uint8_t> junk(40, 0xEE);
       // No drop callback was passed to the constructor, so this also shows that a drop is
       // reported through the returned variant and that the missing callback is tolerated.
       EXPECT_TRUE(std::holds_alternative<UDPAEADInbound::Dropped>(inbound.process(junk, nullptr, 1)));
     }},
    {"UDPDropThrottle: the first line counts only its own drop",
     [] {
       UDPDropThrottle throttle;
       const auto line = throttle.note(UDPAEADDropReason::replay, 1);
       // The throttle may return no line, so the result is checked before it is read. The first
       // drop must produce one straight away.
       ASSERT_TRUE(line);
       EXPECT_EQ(line->at("n"), "1");
       EXPECT_EQ(line->at("replay"), "1");
       // A reason without drops is still present, with the text \"0\", so readers of the line can
       // look it up without testing for the key.
       EXPECT_EQ(line->at("badtag"), "0");
     }},
    {"UDPSourceSet seeds", [] { EXPECT_TRUE(UDPSourceSet{}.entries().empty()); }},
    {"FocusTokenManager tokenTimeout",
     [] {
       MainQueueTestDriver driver;
       EXPECT_EQ(FocusTokenManager::create(driver.queue)->tokenTimeout(), 5.0);
     }},
    {"HostHeartbeatPacing idleInterval 30 and clientInterval 1",
     [] {
       EXPECT_EQ(HostHeartbeatPacing::announcedInterval(true, true), 30.0);
       const Date now = currentDate();
       // The last send is 10 s old, well inside the 30 s idle interval, so that interval alone
       // does not make a new one due. The two calls below differ only in the client interval: left
       // out it must give true, and at 5.0 false.
       const HostHeartbeatPacing::LastSent sent{addingSeconds(now, -10), true};
       // A client heartbeat 2.5 s old is stale for a 1 s client, fresh for a 5 s one.
       EXPECT_TRUE(HostHeartbeatPacing::shouldSend(true, true, sent, addingSeconds(now, -2.5), now));
       EXPECT_FALSE(HostHeartbeatPacing::shouldSend(true, true, sent, addingSeconds(now, -2.5), 5.0, now));
     }},
    {"PeerIdentity.isSelf additionalNames",
     [] {
       // The own id passed below is random, so a match can come only from a name. The first call
       // shows that \"buero-pc\" does not match; the second matches through \"Werkstatt\",
       // although the id was derived from \"Werkstatt-lan\", so the suffixed form of an additional
       // name counts too.
       const UUID other = Device::generateDeviceUUID("Werkstatt-lan");
       EXPECT_FALSE(PeerIdentity::isSelf(other, UUID::random(), "buero-pc", {}));
       EXPECT_TRUE(PeerIdentity::isSelf(other, UUID::random(), "buero-pc", {}, {"Werkstatt"}));
     }},
};

// Host-role records of the shared core, and the core operations added with them.
const std::vector<Row> kHostRows = {
    {"HelloBodyV2.encodedName maxBytes 255",
     [] {
       // The names are plain ASCII, so one character is one byte and the sizes are exact: 300 is
       // cut to the default 255, and 40 to the explicit 32.
       EXPECT_EQ(HelloBodyV2::encodedName(std::string(300, 'n')).size(), 255u);
       EXPECT_EQ(HelloBodyV2::encodedName(std::string(40, 'b'), 32).size(), 32u);
     }},
    {"PacketFramer initialCapacity 512: a framer starts empty and takes packets",
     [] { EXPECT_FALSE(PacketFramer{}.nextPacket()); }},
    {"UDPAEADCapability.side requirements: the current ones",
     [] {
       const HelloV2Disposition authenticated{HelloV2Disposition::Authenticated{}};
       // Comparing with current() instead of a fixed value lets this row follow a change of the
       // requirements. The long form also spells out the last argument, true, so its default is
       // covered too.
       EXPECT_EQ(UDPAEADCapability::side(authenticated),
                 UDPAEADCapability::side(authenticated, HelloSecurityRequirements::current(), true));
     }},
    {"UDPAddressObservation.shouldSample interval 5",
     [] {
       const Date now = currentDate();
       // The limit is inclusive: an age of 4.9 s is too young for a new sample, while exactly 5.0
       // s is enough.
       EXPECT_FALSE(UDPAddressObservation::shouldSample(addingSeconds(now, -4.9), now, false));
       EXPECT_TRUE(UDPAddressObservation::shouldSample(addingSeconds(now, -5.0), now, false));
     }},
    {"SecureFileReader limit 262144", [] { EXPECT_EQ(SecureFileReader::maxBytes, 262144u); }},
    {"HandshakeGate.Configuration (enforcing by default)",
     [] {
       const HandshakeGate::Configuration c;
       EXPECT_TRUE(c.requireTrust);
       EXPECT_EQ(c.maxPending, 8);
       EXPECT_EQ(c.maxPendingPerSource, 2);
       EXPECT_EQ(c.handshakeTimeout, 10.0);
       // The steps double from 1 to 32, and the last one is 60 where doubling would give 64.
       EXPECT_EQ(c.backoffLadder, (std::vector<double>{1, 2, 4, 8, 16, 32, 60}));
       EXPECT_EQ(c.blocklistStrikes, 3);
       EXPECT_EQ(c.blocklistWindow, 60.0);
       EXPECT_EQ(c.blocklistDuration, 60.0);
       // Comparing whole sets makes this exact: an interface added to the default fails the row
       // just as a removed one does, and the order written here does not matter.
       EXPECT_EQ(c.allowedInterfaces,
                 (std::set<HandshakeGate::Interface>{HandshakeGate::Interface::awdl,
                                                     HandshakeGate::Interface::infrastructure}));
       EXPECT_EQ(c.duplicateGrace, 2.0);
       // The named factory has to agree with plain construction, so the values checked above hold
       // for both ways of obtaining a configuration.
       EXPECT_EQ(HandshakeGate::Configuration::defaultConfiguration(), c);
     }},
    {"IncomingConnectionInfo interface awdl",
     [] { EXPECT_EQ(IncomingConnectionInfo(1, "10.0.0.2").iface, HandshakeGate::Interface::awdl); }},
    {"KnownPeers maxAge 180 days, capacity 64",
     [] {
       // 180 days of 86400 s each make 15552000 s.
       EXPECT_EQ(KnownPeers::defaultMaxAge, 15552000.0);
       EXPECT_EQ(KnownPeers::defaultCapacity, 64);
     }},
    {"AutoConnectSelection.select awdlUp true",
     [] {
       // One instant is taken and passed to both calls, so the clock moving on between them cannot
       // make their results differ.
       const Date now = currentDate();
       EXPECT_EQ(AutoConnectSelection::select({}, false, {}, now, std::nullopt),
                 AutoConnectSelection::select({}, false, {}, now, std::nullopt, true));
     }},
    {"NetworkMetrics interfaceName and maxSamples",
     [] {
       EXPECT_EQ(NetworkMetrics{}.interfaceName, "unknown");
       EXPECT_EQ(NetworkMetrics::maxSamples, 100);
     }},
    {"MouseYieldNotice phase hidden",
     [] { EXPECT_EQ(MouseYieldNotice{}.phase.kind, MouseYieldNotice::Phase::Kind::hidden); }},
    {"FleetWakeRule windowIdleS -1", [] { EXPECT_EQ(FleetWakeRule{}.windowIdleS, -1); }},
    {"EventCoalescer stats zero",
     [] {
       // The driver is declared before the coalescer so that it is destroyed after it; the
       // coalescer was given the driver's queue.
       MainQueueTestDriver driver;
       EventCoalescer coalescer(driver.queue);
       EXPECT_EQ(coalescer.stats().eventsBuffered, 0);
       EXPECT_EQ(coalescer.stats().batchesSent, 0);
       EXPECT_EQ(coalescer.stats().eventsSent, 0);
     }},
    {"BatchPlaybackQueue maxQueueSize 100",
     [] {
       MainQueueTestDriver driver;
       BatchPlaybackQueue queue(driver.queue);
       EXPECT_EQ(queue.maxQueueSize(), 100);
     }},
    {"BulkFrameReader starts with nothing read", [] {
       const BulkFrameReader reader;
       EXPECT_FALSE(reader.failed());
       // Before any input the reader already asks for 32 bytes, so a caller can size its first
       // read from bytesWanted() without a special case.
       EXPECT_EQ(reader.bytesWanted(), 32u);
     }},
    {"CursorSpeedBoost thresholds",
     [] {
       const CursorSpeedBoost b;
       // The values are matched by position, so reordering the members of CursorBoostThresholds
       // changes what each number is compared with, possibly without a compile error.
       EXPECT_EQ(b.thresholds(), (CursorBoostThresholds{2.5, 2500, 800, 0.045, 3.0, 0.75, 0.06, 0.3}));
       EXPECT_EQ(b.smoothedSpeed(), 0);
       EXPECT_FALSE(b.isArmed());
     }},
    {"CursorDisplayTracker minGapNs 0.2 s", [] { EXPECT_EQ(CursorDisplayTracker::minGapNs, 200000000u); }},
    {"RuckelMonitor.currentRadio maxAge 60", [] { EXPECT_EQ(RuckelMonitor::radioMaxAge, 60.0); }},
    {"RuckelLinkHistory.timeline 12 slots of 5 s",
     [] { EXPECT_EQ(RuckelLinkHistory{}.timeline(currentDate()).size(), 12u); }},
    {"RuckelLineRule.level minActiveMs 3000",
     [] {
       // The minimum is inclusive: at 2999 ms the level is still unknown, and at 3000 ms it is
       // judged, giving green for zero values.
       EXPECT_EQ(RuckelLineRule::level(2999, 0, 0), RuckelLevel::unknown);
       EXPECT_EQ(RuckelLineRule::level(3000, 0, 0), RuckelLevel::green);
     }},
    {"RuckelNoticeRule.dayKey in the user's time zone",
     [] { EXPECT_EQ(RuckelNoticeRule::dayKey(currentDate()).size(), 10u); }},
    {"LayoutRouteIndex.entriesToMarkSeen interval one day",
     [] {
       const std::string id = UUID::random().text();
       const LiveMacIdentity mac{id, "m", std::nullopt};
       ScreenPosition e;
       e.deviceId = id;
       e.relativePosition = ScreenPosition::RelativePosition::rightOfHost;
       // 86000 s is 400 s short of a day. No instant is passed to entriesToMarkSeen, so this slack
       // keeps a slow run from crossing the limit.
       e.lastMatched = addingSeconds(currentDate(), -86000);
       const LayoutRouteIndex index({e}, "HOST", {mac});
       EXPECT_TRUE(index.entriesToMarkSeen({e}, {id}).empty());
       // One second past a day makes the entry due. The index was built from a copy holding the
       // earlier time, so the changed result shows that the age is taken from the entries passed
       // in the call.
       e.lastMatched = addingSeconds(currentDate(), -86401);
       EXPECT_EQ(index.entriesToMarkSeen({e}, {id}), std::vector<std::string>{id});
     }},
    {"MachinePickerLayout displays empty, gap 6",
     [] {
       FleetMachine a, b;
       a.deviceId = UUID::random();
       b.deviceId = UUID::random();
       a.width = b.width = 100;
       a.height = b.height = 100;
       b.originX = 100;
       // 106 is the origin 100 of b plus the default gap of 6. The two machines touch exactly, so
       // the offset comes from the gap and not from the input.
       EXPECT_EQ(MachinePickerLayout({a, b}, Size{1000, 1000}).tiles()[1].rect.origin.x, 106);
     }},
    {"PickerCursorSizeRule 800 px/s, 0.25 s hold, 0.05 s meter",
     [] {
       PickerCursorSizeRule r;
       // The reset at time 0 starts the hold: the cursor still counts as enlarged at 0.24 s and no
       // longer at 0.25 s, so the end is exclusive.
       r.reset(0);
       EXPECT_TRUE(r.isEnlarged(0.24));
       EXPECT_FALSE(r.isEnlarged(0.25));
     }},
    {"PickerDismissTracker 140 px",
     [] {
       PickerDismissTracker t;
       const Rect card{{0, 0}, {10, 10}};
       // This first point lies outside the card, which ends at x = 10, and is where the count
       // starts. Moving to 159 gives 139 px and is not enough; one more pixel reaches 140 and
       // dismisses. Measured from the card's edge, 159 would already be 149 px away, so that is
       // not the measure.
       t.note({20, 5}, card, 0, 0);
       EXPECT_FALSE(t.note({159, 5}, card, 139, 0));
       EXPECT_TRUE(t.note({160, 5}, card, 1, 0));
     }},
    {"ShakeDetector calibration thresholds, no samples yet",
     [] {
       const ShakeDetector d;
       EXPECT_EQ(d.thresholds(), ShakeThresholds::calibration());
       EXPECT_EQ(d.pendingReversals(), 0);
       EXPECT_FALSE(d.lastFire());
     }},
    {"FreezeLeaseWatchdog label names it",
     [] { EXPECT_NE(std::string(FreezeLeaseWatchdog::defaultLabel).find("freeze"), std::string::npos); }},
    {"MouseCalibration key", [] { EXPECT_EQ(std::string(MouseCalibration::scaleFactorKey), "Trelvani.MouseScaleFactor"); }},
    {"FileDropTargetOrder.order needsFolders false",
     [] {
       FileDropCandidate c{UUID::random(), "m", Rect{}, false, true, true};
       EXPECT_TRUE(FileDropTargetOrder::order({c}, std::nullopt, Edge::right)[0].available);
     }},
    {"LayoutPlacementRule.plan claimedElsewhere empty; MacMatcher learnedIds empty",
     [] {
       ScreenPosition learned;
       learned.deviceId = "OLD";
       learned.relativePosition = ScreenPosition::RelativePosition::rightOfHost;
       const LiveMacIdentity mac{"C", "m", std::nullopt};
       // The saved entry carries the id \"OLD\" and the live machine \"C\". With the learned ids
       // left out nothing links them, so there is no match.
       EXPECT_EQ(MacMatcher::match(learned, mac), MacMatch::none);
       // Passing \"OLD\" as a learned id creates that link, and the plan keeps the saved id as
       // primary instead of switching to \"C\".
       EXPECT_EQ(LayoutPlacementRule::plan({learned}, "HOST", mac, {"OLD"}, std::nullopt).primaryId, "OLD");
     }},
    {"ShortMacName.make reserved empty", [] { EXPECT_EQ(ShortMacName::make("Annas iMac", {}), "iMac"); }},
    {"McpMacCandidate isHost false", [] { EXPECT_FALSE(McpMacCandidate{}.isHost); }},
    {"SetupMacRow advertised none", [] { EXPECT_EQ(SetupMacRow{}.advertised, std::nullopt); }},
    {"FleetUpdateProgress.notes limit 5",
     [] {
       // Seven items are used so that the limit of 5 takes effect; with five or fewer, a larger
       // default could give the same result and go unnoticed.
       EXPECT_EQ(FleetUpdateProgress::notes(std::string("- a\n- b\n- c\n- d\n- e\n- f\n- g")),
                 FleetUpdateProgress::notes(std::string("- a\n- b\n- c\n- d\n- e\n- f\n- g"), 5));
     }},
    {"PairingWindow isOpen, closedReason, attempt outside test mode",
     [] {
       const Date now = currentDate();
       // The window is opened and queried at the same instant, so the pairs of calls below can
       // differ only through the test-mode argument.
       const auto state = PairingWindow::opened(now);
       EXPECT_EQ(PairingWindow::isOpen(state, now), PairingWindow::isOpen(state, now, false));
       EXPECT_EQ(PairingWindow::closedReason(state, now), PairingWindow::closedReason(state, now, false));
       EXPECT_EQ(PairingWindow::attempt(state, false, now), PairingWindow::attempt(state, false, now, false));
     }},
    {"FileDragCancelSequence scheduler: the real one on the main queue",
     [] {
       // These actions post nothing and report the drag as over, so the sequence has to end with
       // the esc outcome.
       struct Still final : FileDragCancelActions {
         void postEscape() override {}
         void postMenuPress() override {}
         void postMenuRelease() override {}
         bool isDragActive() override { return false; }
       };
       MainQueueTestDriver driver;
       std::optional<FileDragCancelSequence::Outcome> got;
       // The pointer returned by create is dropped at the end of this statement, yet the outcome
       // must still arrive later. The pending work therefore has to keep what it needs alive by
       // itself.
       FileDragCancelSequence::create(std::make_shared<Still>(), driver.queue)
           ->run([&](FileDragCancelSequence::Outcome o, std::int64_t) { got = o; });
       driver.advance(std::chrono::milliseconds(300));
       EXPECT_EQ(got, FileDragCancelSequence::Outcome::esc);
     }},
    {"PairingPrompt.ask: headless flag and test mode from the launch options",
     [] {
       TestSupport::TempDir dir;
       DiagLog log(dir.path());
       MainQueueTestDriver driver;
       std::optional<PairingPrompt::Answer> answer;
       // This test process has no pairing-code switch: the question goes to the (absent) presenter.
       PairingPrompt::ask(PairingPrompt::Offer{"m", {}, "123456", false},
                          [&](const PairingPrompt::Answer& a) { answer = a; }, driver.queue);
       // The answer is delivered through the queue, so the queue has to be drained before the
       // answer is read.
       driver.runUntilIdle();
       ASSERT_TRUE(answer);
       // Without a presenter the question ends as a refusal instead of staying open, so a caller
       // always gets an answer in this case and never an accidental consent.
       EXPECT_TRUE(std::holds_alternative<PairingPrompt::Answer::Declined>(answer->value));
     }},
};

// Further arguments whose defaults the rows above leave out, and records whose
// defaults are plain: zero, false, none or empty.
const std::vector<Row> kFurtherRows = {
    {"UDPAEADCapability.degradedEvent and .observation: the current requirements",
     [] {
       const HelloV2Disposition legacy{HelloV2Downgrade::legacyPeerV1};
       EXPECT_EQ(UDPAEADCapability::degradedEvent(legacy, true, "mac"),
                 UDPAEADCapability::degradedEvent(legacy, HelloSecurityRequirements::current(), true, "mac"));
       // The comparison above would also hold for two empty results, so this line makes sure that
       // a legacy peer really yields an event.
       ASSERT_TRUE(UDPAEADCapability::degradedEvent(legacy, true, "mac"));
       const auto seen = UDPAEADCapability::observation(legacy, true);
       const auto seenWithCurrent = UDPAEADCapability::observation(legacy, HelloSecurityRequirements::current(), true);
       // Both results are dereferenced below, so the row stops here if either is empty.
       ASSERT_TRUE(seen && seenWithCurrent);
       EXPECT_EQ(seen->kind, seenWithCurrent->kind);
       EXPECT_EQ(seen->text, seenWithCurrent->text);
       EXPECT_EQ(seen->peerLacks, seenWithCurrent->peerLacks);
     }},
    {"ClientFocusManager heartbeatTimeout: 3 s at the 1 s interval",
     [] { EXPECT_EQ(HeartbeatLiveness::deadline(1.0), 3.0); }},
    {"FileDropSettings.displayName: the process's own file system",
     [] {
       const auto home = FileDropSettings::homeFolder();
       EXPECT_EQ(FileDropSettings::displayName(home / "Downloads"), "Downloads");
       EXPECT_EQ(FileDropSettings::displayName(home / "Ablage" / "Neu"), "Ablage \u203A Neu");
     }},
    {"LinuxPeerRule.Abilities: clipboard and wallpapers off",
     [] {
       EXPECT_EQ(LinuxPeerRule::Abilities{}, (LinuxPeerRule::Abilities{false, false}));
       // Abilities that were not stated are read as off, the same as the plain default, so an
       // absent value never switches something on.
       EXPECT_EQ(LinuxPeerRule::Abilities::fromOptional(std::nullopt, std::nullopt), LinuxPeerRule::Abilities{});
     }},
    {"LocalCapabilities.current fileDrop false",
     [] { EXPECT_EQ(LocalCapabilities::current(true).rawValue, LocalCapabilities::current(true, false).rawValue); }},
    {"PeerRedialPacing afterYield false, RedialTarget.choose lastIPDialFailed false",
     [] {
       EXPECT_EQ(PeerRedialPacing::delayAfterFailedDial(5.0), PeerRedialPacing::delayAfterFailedDial(5.0, false));
       Device fields;
       fields.name = "Annas Mac";
       const Device mac = Device::make(fields, "192.168.1.20");
       EXPECT_EQ(RedialTarget::choose(mac, std::nullopt), RedialTarget::choose(mac, std::nullopt, false));
     }},
    {"RoleRestore.decide isTestMode false",
     [] {
       EXPECT_EQ(RoleRestore::decide(std::nullopt, false, true), RoleRestore::decide(std::nullopt, false, true, false));
     }},
    {"Counters and tables start empty",
     [] {
       EXPECT_EQ(ClipboardReassembler{}.pendingSessionCount(), 0u);
       EXPECT_TRUE(ClockOffsetEstimator{}.samples().empty());
       EXPECT_EQ(ConnectionPinRegistry{}.storedCount(), 0u);
       // A new window has no highest counter at all, which is different from 0 because 0 is itself
       // a valid counter.
       EXPECT_FALSE(UDPReplayWindow{}.highest());
       const UDPTokenBucket bucket;
       // A bare bucket starts with no tokens and no recorded time. The full start checked for
       // UDPUnknownSourceBudget is therefore not a default of this record.
       EXPECT_EQ(bucket.tokens, 0);
       EXPECT_FALSE(bucket.lastNs);
       const TransferOfferOptions options;
       EXPECT_TRUE(options.utiOverrides.empty());
       EXPECT_FALSE(options.hashProgress);
       EXPECT_FALSE(options.isCancelled);
     }},
    {"PairingSession: no window open, no attempts",
     [] {
       PairingSession session([] { return currentDate(); }, [] { return false; });
       EXPECT_FALSE(session.isOpen());
       const PairingWindow::State state = session.current();
       // An absent opening time marks a window that was never opened, so the state needs no
       // special date for that.
       EXPECT_FALSE(state.openedAt);
       EXPECT_EQ(state.attempts, 0);
       EXPECT_FALSE(state.held);
     }},
};

TEST(RecordDefaults, FurtherArgumentsAndPlainRecordsStartFromTheirDefaults) {
  for (const auto& row : kFurtherRows) {
    // The trace lasts until the end of the loop body, so a label appears only on failures of its
    // own row. Without it a failure would show just the line inside a closure.
    SCOPED_TRACE(row.what);
    row.check();
  }
}

TEST(RecordDefaults, HostRoleRecordsStartFromTheirDefaults) {
  for (const auto& row : kHostRows) {
    SCOPED_TRACE(row.what);
    row.check();
  }
}

TEST(RecordDefaults, EachRecordStartsFromItsDefault) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    row.check();
  }
}

// The client focus manager built with only the required arguments: inactive,
// 1 s heartbeats, tokens of 5 s, and grants checked against the shared own
// service names and this machine's addresses.
TEST(RecordDefaults, ClientFocusManagerWithDefaultArguments) {
  // The order of these locals matters. They are destroyed in reverse, so the focus manager goes
  // first, then the driver whose queue it was given, then the log it points to, and last the
  // folder the log was given.
  TestSupport::TempDir dir;
  DiagLog log{dir.path()};
  MainQueueTestDriver driver;
  const UUID self = UUID::random(), master = UUID::random();
  // Only the queue and the log are named in the environment; the members left out take their own
  // defaults, which is what this test is about. Designated initialisers must follow the order of
  // declaration.
  auto fm = ClientFocusManager::create(self, master, "buero-pc", ScreenLayout(master.text()),
                                       ClientFocusManager::Environment{.mainQueue = driver.queue, .log = &log});
  EXPECT_EQ(fm->getCurrentFocusState(), FocusState::inactive);
  EXPECT_FALSE(fm->hasFocus());
  EXPECT_FALSE(fm->getCurrentToken());
  EXPECT_TRUE(fm->learnedWalls().empty());
  EXPECT_EQ(fm->currentHeartbeatInterval(), 1.0);
  EXPECT_EQ(fm->tokenManager()->tokenTimeout(), 5.0);

  // Returns whether the manager has focus after the grant, not whether this grant was accepted.
  // The result is telling only while focus was not held before, so the call expected to be refused
  // has to come first.
  const auto grantFor = [&](const std::string& name) {
    GrantFocusMessage grant;
    grant.targetDeviceId = Device::generateDeviceUUID(name);
    // A new token id for each call keeps the second grant from looking like a repeat of the
    // refused one.
    grant.tokenId = UUID::random();
    grant.edge = Edge::left;
    fm->handleGrantFocus(grant);
    return fm->hasFocus();
  };
  // The manager's own id is random and its name is \"buero-pc\", so an id derived from
  // \"Werkstatt-lan\" does not address it yet.
  EXPECT_FALSE(grantFor("Werkstatt-lan"));
  // The name is set after the manager was created, and the next grant is accepted, so the shared
  // names are consulted when a grant arrives and not copied at construction.
  OwnServiceNames::shared().set("Werkstatt", "record-defaults-test");
  EXPECT_TRUE(grantFor("Werkstatt-lan"));
  // The shared names outlive this test and would influence others in the same process, so the
  // entry is cleared. The checks before this line are EXPECTs because a failing ASSERT would
  // return early and skip it.
  OwnServiceNames::shared().set(std::nullopt, "record-defaults-test");
  // Focus is still held from the accepted grant, so the check that follows shows that stopping
  // gives it up.
  fm->stop();
  EXPECT_FALSE(fm->hasFocus());
  // Work still queued runs here, while the manager, the log and the folder exist, instead of being
  // left over when they are destroyed.
  driver.runUntilIdle();
}

}  // namespace
