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
#include "Trelvani/Security/DERReader.h"

using namespace Trelvani;

namespace {

using Trelvani::UUID;  // not the platform's

struct Row {
  const char* what;
  std::function<void()> check;
};

bool allZero(const UDPOpenDurationHistogram& h) {
  const auto& b = h.buckets();
  return b.size() == 281 && std::all_of(b.begin(), b.end(), [](std::uint32_t v) { return v == 0; }) && h.count() == 0 &&
         h.maxNs() == 0;
}

const std::vector<Row> kRows = {
    {"HelloBodyV2 build", [] { EXPECT_EQ(HelloBodyV2{}.build, ""); }},
    {"HelloDisplayName.sanitize maxCharacters 64",
     [] { EXPECT_EQ(HelloDisplayName::sanitize(std::string(70, 'x')), std::string(64, 'x')); }},
    {"HelloV2Configuration",
     [] {
       const HelloV2Configuration c;
       EXPECT_EQ(c.channelRole, HelloBodyV2::ChannelRole::control);
       EXPECT_EQ(c.capabilities.rawValue, 0);
       EXPECT_EQ(c.requirements.rawValue, HelloSecurityRequirements::udpAEAD);
       EXPECT_EQ(c.requirements, HelloSecurityRequirements::current());
       EXPECT_TRUE(c.acceptsLegacyV1);
       EXPECT_EQ(c.callerTrust, OneSidedPairingRule::PeerTrust::known);
       EXPECT_FALSE(c.enforcesTrust);
     }},
    {"HelloV2Configuration sessionNonce drawn anew for each configuration",
     [] {
       const HelloV2Configuration a, b;
       EXPECT_EQ(a.sessionNonce.size(), 32u);
       EXPECT_EQ(b.sessionNonce.size(), 32u);
       EXPECT_NE(a.sessionNonce, b.sessionNonce);
       EXPECT_NE(a.sessionNonce, HelloBytes(32, 0));
     }},
    {"HelloV2Handshake phase",
     [] { EXPECT_EQ(HelloV2Handshake(HelloV2Configuration{}).phase(), HelloV2Handshake::Phase::notStarted); }},
    {"DERReader from",
     [] {
       const std::vector<std::uint8_t> list{0x02, 0x01, 0x05};
       const std::array<std::uint8_t, 3> raw{0x02, 0x01, 0x05};
       EXPECT_EQ(DERReader(list).pos, 0);
       EXPECT_EQ(DERReader(raw).pos, 0);
     }},
    {"UDPAEADSession initialCounter and replay window",
     [] {
       const auto session = UDPAEADSession::fromExporter(HelloBytes(32, 0x42), true);
       ASSERT_TRUE(session);
       EXPECT_EQ(session->sendStats().sealed, 0u);
       EXPECT_EQ(session->replayVerdict(0), UDPReplayWindow::Verdict::fresh);
     }},
    {"UDPUnknownSourceBudget: 64 shared tokens, 4 per source, all full",
     [] {
       UDPUnknownSourceBudget shared;
       for (int i = 0; i < 64; ++i) ASSERT_TRUE(shared.take(std::nullopt, 0)) << i;
       EXPECT_FALSE(shared.take(std::nullopt, 0));

       UDPUnknownSourceBudget perSource;
       const auto source = UDPSourceAddress::fromString("192.168.1.9");
       for (int i = 0; i < 4; ++i) ASSERT_TRUE(perSource.take(source, 0)) << i;
       EXPECT_FALSE(perSource.take(source, 0));
       EXPECT_TRUE(perSource.take(UDPSourceAddress::fromString("192.168.1.10"), 0));
     }},
    {"UDPAEADInbound: empty sources, zeroed statistics, no drop callback needed",
     [] {
       UDPAEADInbound inbound(std::make_shared<UDPAEADChannel>(), [] { return std::uint64_t{0}; });
       EXPECT_TRUE(inbound.sources().entries().empty());
       EXPECT_EQ(inbound.stats(), UDPAEADReceiveStats{});
       EXPECT_TRUE(allZero(inbound.stats().open));
       const std::vector<std::uint8_t> junk(40, 0xEE);
       EXPECT_TRUE(std::holds_alternative<UDPAEADInbound::Dropped>(inbound.process(junk, nullptr, 1)));
     }},
    {"UDPDropThrottle: the first line counts only its own drop",
     [] {
       UDPDropThrottle throttle;
       const auto line = throttle.note(UDPAEADDropReason::replay, 1);
       ASSERT_TRUE(line);
       EXPECT_EQ(line->at("n"), "1");
       EXPECT_EQ(line->at("replay"), "1");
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
       const HostHeartbeatPacing::LastSent sent{addingSeconds(now, -10), true};
       // A client heartbeat 2.5 s old is stale for a 1 s client, fresh for a 5 s one.
       EXPECT_TRUE(HostHeartbeatPacing::shouldSend(true, true, sent, addingSeconds(now, -2.5), now));
       EXPECT_FALSE(HostHeartbeatPacing::shouldSend(true, true, sent, addingSeconds(now, -2.5), 5.0, now));
     }},
    {"PeerIdentity.isSelf additionalNames",
     [] {
       const UUID other = Device::generateDeviceUUID("Werkstatt-lan");
       EXPECT_FALSE(PeerIdentity::isSelf(other, UUID::random(), "buero-pc", {}));
       EXPECT_TRUE(PeerIdentity::isSelf(other, UUID::random(), "buero-pc", {}, {"Werkstatt"}));
     }},
};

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
  TestSupport::TempDir dir;
  DiagLog log{dir.path()};
  MainQueueTestDriver driver;
  const UUID self = UUID::random(), master = UUID::random();
  auto fm = ClientFocusManager::create(self, master, "buero-pc", ScreenLayout(master.text()),
                                       ClientFocusManager::Environment{.mainQueue = driver.queue, .log = &log});
  EXPECT_EQ(fm->getCurrentFocusState(), FocusState::inactive);
  EXPECT_FALSE(fm->hasFocus());
  EXPECT_FALSE(fm->getCurrentToken());
  EXPECT_TRUE(fm->learnedWalls().empty());
  EXPECT_EQ(fm->currentHeartbeatInterval(), 1.0);
  EXPECT_EQ(fm->tokenManager()->tokenTimeout(), 5.0);

  const auto grantFor = [&](const std::string& name) {
    GrantFocusMessage grant;
    grant.targetDeviceId = Device::generateDeviceUUID(name);
    grant.tokenId = UUID::random();
    grant.edge = Edge::left;
    fm->handleGrantFocus(grant);
    return fm->hasFocus();
  };
  EXPECT_FALSE(grantFor("Werkstatt-lan"));
  OwnServiceNames::shared().set("Werkstatt", "record-defaults-test");
  EXPECT_TRUE(grantFor("Werkstatt-lan"));
  OwnServiceNames::shared().set(std::nullopt, "record-defaults-test");
  fm->stop();
  EXPECT_FALSE(fm->hasFocus());
  driver.runUntilIdle();
}

}  // namespace
