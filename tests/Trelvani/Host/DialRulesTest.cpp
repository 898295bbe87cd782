// Dialling passes and redialling: the back-off ladder, the selection of the
// devices to dial, pacing and the choice of the redial target.
#include <gtest/gtest.h>

#include <climits>

#include "Trelvani/Host/Network/AutoConnectSelection.h"
#include "Trelvani/Host/Network/RedialTarget.h"

using namespace Trelvani;

namespace {

using B = AutoConnectBackoff;
// Offsets may be negative, which the throttle test uses for a date before the last one.
Date at(double s) { return addingSeconds(Date{} + std::chrono::seconds(1'000'000), s); }

// The id comes from name and transport only, so two devices that differ just in their addresses
// share an id.
Device dev(std::string name, ConnectionType t, std::optional<std::string> v4 = std::nullopt,
           std::optional<std::string> v6 = std::nullopt) {
  Device d;
  // Has to run before the next line, which moves the name away.
  d.id = Device::generateDeviceUUID(name + std::string(rawValue(t)));
  d.name = std::move(name);
  d.connectionType = t;
  d.ipv4Address = std::move(v4);
  d.ipv6Address = std::move(v6);
  // Set on each device so that the host name fallback has something to clear.
  d.serviceName = "svc";
  return d;
}

TEST(AutoConnectBackoff, Ladder) {
  // Up to 5 the delay is 3 s, from 6 to 10 it is 10 s, and from 11 on 30 s; a negative count
  // behaves like 0.
  const std::tuple<int, double, const char*> rows[] = {{-3, 3, "fast"}, {0, 3, "fast"},    {5, 3, "fast"},
                                                       {6, 10, "medium"}, {10, 10, "medium"}, {11, 30, "slow"}};
  for (auto [n, d, s] : rows) {
    EXPECT_EQ(B::delay(n), d) << n;
    EXPECT_EQ(B::stage(n), s) << n;
  }
  for (int n = 1; n <= 12; ++n) EXPECT_EQ(B::stageChanges(n), n == 1 || n == 6 || n == 11) << n;
  // A stage is reported when it is entered and was not the last one reported. 6 enters "medium"; 7
  // is already inside it, so it reports nothing even with no earlier report.
  EXPECT_FALSE(B::stageToLog(6, "medium"));
  EXPECT_EQ(B::stageToLog(6, "fast"), "medium");
  EXPECT_EQ(B::stageToLog(6, std::nullopt), "medium");
  EXPECT_FALSE(B::stageToLog(7, std::nullopt));
  // The count goes up first and the delay follows the new count: 5 becomes 6, which already waits
  // 10 s.
  EXPECT_EQ(B::pass(5), (B::Pass{6, 10}));
  EXPECT_EQ(B::pass(INT_MAX), (B::Pass{INT_MAX, 30}));  // no overflow
  EXPECT_EQ(B::firstPass, (B::Pass{1, 3}));
  EXPECT_EQ(B::resumePass, (B::Pass{1, 0.2}));
  EXPECT_EQ(B::idlePass, (B::Pass{11, 30}));
  // The limit is where the fast stage ends: up to 5 the next pass is at most 3 s away anyway.
  EXPECT_FALSE(B::shouldResume(5));
  EXPECT_TRUE(B::shouldResume(6));
  // Of the counts tried, only 5 and 10 lead to an action, and they differ in kind. 15 yields none
  // although it is a multiple of five too, and a true third argument suppresses the action at 5.
  EXPECT_EQ(B::selfHeal(10, 0, false), B::SelfHeal::restartDiscovery);
  EXPECT_EQ(B::selfHeal(5, 1, false), B::SelfHeal::refreshBrowsers);
  EXPECT_EQ(B::selfHeal(5, 0, true), B::SelfHeal::none);
  EXPECT_EQ(B::selfHeal(15, 0, false), B::SelfHeal::none);
  EXPECT_EQ(B::selfHeal(7, 0, false), B::SelfHeal::none);
  EXPECT_TRUE(B::mayTearDownListener(0));
  EXPECT_FALSE(B::mayTearDownListener(1));
  // A smaller first number is enough; with equal numbers the flag decides.
  EXPECT_TRUE(B::mayResume(1, 2, false));
  EXPECT_TRUE(B::mayResume(2, 2, true));
  EXPECT_FALSE(B::mayResume(2, 2, false));
}

TEST(AutoConnectBackoff, LifeSignThrottle) {
  B::LifeSignThrottle throttle;
  EXPECT_TRUE(throttle.allows("a", at(0)));
  EXPECT_TRUE(throttle.allows("b", at(1)));
  EXPECT_FALSE(throttle.allows("a", at(29.9)));
  // Exactly 30 s is enough, counted from the last allowed sign at 0. The refused one at 29.9 did
  // not restart the wait.
  EXPECT_TRUE(throttle.allows("a", at(30)));
  EXPECT_FALSE(throttle.allows("b", at(-5)));  // a date before the last one counts as too soon
  throttle.reset();
  // Only one second after the last allowed "b", so it passes just because reset forgot it.
  EXPECT_TRUE(throttle.allows("b", at(2)));
}

TEST(AutoConnectSelection, Select) {
  const auto lan = dev("Studio", ConnectionType::lan), awdl = dev("Studio", ConnectionType::awdl);
  // One name on two transports is one device to dial. LAN wins in either input order, so the
  // result does not hang on which was discovered first.
  for (const auto& order : {std::vector{lan, awdl}, std::vector{awdl, lan}}) {
    const auto out = AutoConnectSelection::select(order, false, {}, at(0), std::nullopt);
    ASSERT_EQ(out.connect.size(), 1u);
    EXPECT_EQ(out.connect[0], lan);
  }
  const auto onlyAwdl = dev("Laptop", ConnectionType::awdl);
  // Keyed by the normalized name; a raw "Laptop" as key would not be found.
  const std::map<std::string, Date> seen = {{Device::normalizedName("Laptop"), at(0)}};
  // One second after it was first seen, the AWDL-only device is still held back in case a LAN
  // entry turns up. It does not hold up the other device.
  auto out = AutoConnectSelection::select({onlyAwdl, lan}, true, seen, at(1), std::nullopt);
  EXPECT_EQ(out.connect, std::vector<Device>{lan});
  EXPECT_EQ(out.waiting, std::vector<std::string>{"laptop"});
  // At 2.5 s the grace is over and it is dialled, but after the LAN device although it came first
  // in the input.
  out = AutoConnectSelection::select({onlyAwdl, lan}, true, seen, at(2.5), std::nullopt);
  EXPECT_EQ(out.connect, (std::vector<Device>{lan, onlyAwdl}));
  EXPECT_EQ(out.graceExpired, std::vector<std::string>{"laptop"});
  out = AutoConnectSelection::select({onlyAwdl}, true, {}, at(0), std::nullopt);
  EXPECT_EQ(out.waiting, std::vector<std::string>{"laptop"});  // never seen counts as just now

  // The last argument marks AWDL as down: the device is skipped and reported as such, not put
  // among the waiting.
  out = AutoConnectSelection::select({onlyAwdl, lan}, false, {}, at(0), std::nullopt, false);
  EXPECT_EQ(out.connect, std::vector<Device>{lan});
  EXPECT_EQ(out.skippedAwdlDown, std::vector<std::string>{"laptop"});
  // A fixed AWDL mode overrides both the grace and the down mark, and leaves the LAN device out.
  out = AutoConnectSelection::select({onlyAwdl, lan}, true, seen, at(0), TransportMode::awdl, false);
  EXPECT_EQ(out.connect, std::vector<Device>{onlyAwdl});
  EXPECT_TRUE(out.waiting.empty());
  // In wired mode the AWDL and Bluetooth devices are excluded outright, so neither is listed as
  // waiting.
  out = AutoConnectSelection::select({onlyAwdl, dev("Pi", ConnectionType::bluetooth), lan}, true, seen, at(0),
                                     TransportMode::wired);
  EXPECT_EQ(out.connect, std::vector<Device>{lan});
  EXPECT_TRUE(out.waiting.empty());
}

TEST(Redial, Pacing) {
  // The delay fills up to 30 s: 10 s already spent leave 20. It never drops below 1, so 29.5 gives
  // 1 and not 0.5, and 45 does not go negative. The flag or a missing duration gives 1 directly.
  EXPECT_EQ(PeerRedialPacing::delayAfterFailedDial(10.0), 20);
  EXPECT_EQ(PeerRedialPacing::delayAfterFailedDial(29.5), 1);
  EXPECT_EQ(PeerRedialPacing::delayAfterFailedDial(45.0), 1);
  EXPECT_EQ(PeerRedialPacing::delayAfterFailedDial(5.0, true), 1);
  EXPECT_EQ(PeerRedialPacing::delayAfterFailedDial(std::nullopt), 1);
  EXPECT_FALSE(PeerRedialPacing::mayDialOnLifeSign(2.9));
  EXPECT_TRUE(PeerRedialPacing::mayDialOnLifeSign(3.0));
  EXPECT_TRUE(PeerRedialPacing::mayDialOnLifeSign(std::nullopt));
}

TEST(Redial, AddressesAndHostNames) {
  struct Row { Device d; std::optional<std::string> want; };
  // IPv4 comes first, and an empty string counts as absent. A link-local fe80 address, in any
  // letter case, is usable only with its zone, because without one it names no interface.
  const Row rows[] = {{dev("a", ConnectionType::lan, "10.0.0.1", "2001:db8::1"), "10.0.0.1"},
                      {dev("a", ConnectionType::lan, "", "2001:db8::1"), "2001:db8::1"},
                      {dev("a", ConnectionType::lan, std::nullopt, "FE80::1%en0"), "FE80::1%en0"},
                      {dev("a", ConnectionType::lan, std::nullopt, "Fe80::1"), std::nullopt},
                      {dev("a", ConnectionType::lan), std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(RedialTarget::dialableAddress(r.d), r.want);
  EXPECT_TRUE(RedialTarget::carriesRoutableAddress(dev("a", ConnectionType::lan, "10.0.0.1")));
  EXPECT_FALSE(RedialTarget::carriesRoutableAddress(dev("a", ConnectionType::awdl, "10.0.0.1")));

  // Surrounding blanks are trimmed, but a name with an inner blank, a dot or nothing left gives no
  // host name.
  EXPECT_EQ(RedialTarget::mdnsHostName(dev("  Studio \n", ConnectionType::lan)), "Studio.local.");
  EXPECT_FALSE(RedialTarget::mdnsHostName(dev("Mac mini", ConnectionType::lan)));
  EXPECT_FALSE(RedialTarget::mdnsHostName(dev("studio.local", ConnectionType::lan)));
  EXPECT_FALSE(RedialTarget::mdnsHostName(dev("  ", ConnectionType::lan)));
  const auto fb = RedialTarget::hostnameFallback(dev("Studio", ConnectionType::lan, "10.0.0.1", "2001:db8::1"));
  ASSERT_TRUE(fb);
  // Addresses and service name must all be gone, so that the dial can go only by the host name.
  EXPECT_FALSE(fb->ipv4Address || fb->ipv6Address || fb->serviceName);
  EXPECT_EQ(fb->hostName, "Studio.local.");
  EXPECT_EQ(RedialTarget::viaFromRaw("hostname"), RedialTarget::Via::hostname);
  EXPECT_FALSE(RedialTarget::viaFromRaw("IP"));
}

TEST(Redial, ChooseTarget) {
  using V = RedialTarget::Via;
  // Same name and transport throughout: one entry with another address, one with the same, and one
  // with none.
  const auto live = dev("Studio", ConnectionType::lan, "10.0.0.1");
  const auto other = dev("Studio", ConnectionType::lan, "10.0.0.2");
  const auto same = dev("Studio", ConnectionType::lan, "10.0.0.1");
  const auto bare = dev("Studio", ConnectionType::lan);
  EXPECT_EQ(RedialTarget::choose(live, std::nullopt, true)->via, V::hostname);
  EXPECT_EQ(RedialTarget::choose(live, std::nullopt)->via, V::ip);
  // A discovered entry with a different address replaces the live one.
  EXPECT_EQ(RedialTarget::choose(live, other), (RedialTarget::Target{other, V::bonjour}));
  EXPECT_EQ(RedialTarget::choose(live, bare, true), (RedialTarget::Target{bare, V::bonjour}));
  // An entry without an address is no reason to leave a known one; only the flag in the line above
  // makes it win.
  EXPECT_EQ(RedialTarget::choose(live, bare), (RedialTarget::Target{live, V::ip}));
  // The same address brings nothing new, so the live device stays, and even the flag does not lead
  // to the host name here.
  EXPECT_EQ(RedialTarget::choose(live, same, true), (RedialTarget::Target{live, V::ip}));
  // An address seen over AWDL is not dialled again, and nothing was discovered to take its place.
  EXPECT_FALSE(RedialTarget::choose(dev("Laptop", ConnectionType::awdl, "10.0.0.5"), std::nullopt));
  EXPECT_EQ(RedialTarget::choose(std::nullopt, other)->via, V::bonjour);
  EXPECT_FALSE(RedialTarget::choose(std::nullopt, std::nullopt));
  auto noName = dev("Mac mini", ConnectionType::lan, "10.0.0.1");
  // The flag asks for the host name, but "Mac mini" contains a blank and has none, so the address
  // remains.
  EXPECT_EQ(RedialTarget::choose(noName, std::nullopt, true)->via, V::ip);

  const auto awdl = dev("Studio", ConnectionType::awdl);
  EXPECT_EQ(RedialTarget::preferredDiscoveredEntry({awdl, live}, true, std::nullopt), live);
  // With only an AWDL entry and the flag false there is no candidate, unless the mode asks for
  // AWDL as in the next line.
  EXPECT_FALSE(RedialTarget::preferredDiscoveredEntry({awdl}, false, std::nullopt));
  EXPECT_EQ(RedialTarget::preferredDiscoveredEntry({awdl, live}, false, TransportMode::awdl), awdl);
}

}  // namespace
