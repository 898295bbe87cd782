/*
 * Checks the Device value from its name to its JSON form, together with the memo and the Unicode
 * helpers it relies on. A name leads to two things: an id that ignores case, and a normalised key
 * that decides whether two entries are the same Mac and may be merged. The remaining tests cover
 * address slots, texts, reachability, parsing and the search for the machine's own name. Fixed ids
 * are written out because they have to stay the same from run to run.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Text/Unicode.h"

using namespace Trelvani;

TEST(DeviceId, WorkedExamples) {
  struct Case {
    const char* name;
    const char* id;
  } cases[] = {
      {"Studio", "DA0DAABA-4B15-6961-C049-AB4B85B6D0BC"},
      {"studio", "DA0DAABA-4B15-6961-C049-AB4B85B6D0BC"},
      {"STUDIO", "DA0DAABA-4B15-6961-C049-AB4B85B6D0BC"},
      {"Studio-lan", "73ABCA93-DB43-2F38-948D-A5FEBE504188"},
      {"", "E3B0C442-98FC-1C14-9AFB-F4C8996FB924"},
  };
  for (const Case& c : cases) {
    // Both functions have to give the same id, whichever of them a caller uses.
    EXPECT_EQ(Device::generateDeviceUUID(c.name).text(), c.id) << c.name;
    EXPECT_EQ(Device::computeDeviceUUID(c.name).text(), c.id) << c.name;
  }
  EXPECT_NE(Device::generateDeviceUUID("Studio.local"), Device::generateDeviceUUID("Studio"));
  // Non-ASCII names are lower-cased by the Unicode default mapping first.
  EXPECT_EQ(Device::generateDeviceUUID("\u00C4RGER-PC"), Device::generateDeviceUUID("\u00E4rger-pc"));
}

TEST(DeviceId, TransportVariantsAndIdentitySet) {
  auto variants = Device::transportVariantIds("STUDIO");
  ASSERT_EQ(variants.size(), 3u);
  EXPECT_EQ(variants[0].text(), "73ABCA93-DB43-2F38-948D-A5FEBE504188");
  EXPECT_EQ(variants[1], Device::generateDeviceUUID("studio-awdl"));
  EXPECT_EQ(variants[2], Device::generateDeviceUUID("Studio-bluetooth"));
  // One id for the plain name and three transport variants make four. Passing an id that is
  // already among them adds nothing, whereas a random one makes five.
  EXPECT_EQ(Device::identityIds("Studio").size(), 4u);
  EXPECT_EQ(Device::identityIds("Studio", variants[1]).size(), 4u);
  auto withOther = Device::identityIds("Studio", UUID::random());
  EXPECT_EQ(withOther.size(), 5u);
  EXPECT_TRUE(withOther.count(Device::generateDeviceUUID("studio")));
}

// A final counter in brackets goes first, then one ".local" ending, then everything that is not a
// letter, mark or number. In "Studio-PC (2).local" the counter is not at the end, so its 2 stays
// in the key. The same happens without the space in front, as in "Studio(2)", and to the 12 in
// "Studio (12) (3)".
TEST(DeviceNameKey, Examples) {
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {
      {"Studio (2)", "studio"},
      {"Studio-PC.local", "studiopc"},
      {"Studio-PC (2).local", "studiopc2"},
      {"studio.local.", "studio"},
      {"x.local.local", "xlocal"},
      {" (2)", ""},
      {"Studio(2)", "studio2"},
      {"Studio (2a)", "studio2a"},
      {"Studio ()", "studio"},
      {"Studio (12) (3)", "studio12"},
      {"B\u00FCro-Rechner", "b\u00FCrorechner"},
      {"Caf\u0065\u0301 \u2014 Mac!", "cafe\u0301mac"},  // the combining accent is a mark and stays
      {"Studio (\u0662)", "studio"},                       // Arabic-Indic digit two counts as a digit
      {"bad\xFF" "name", "badname"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Device::normalizedName(c.name), c.key) << c.name;
    EXPECT_EQ(Device::normalizedName(c.name), c.key) << c.name << " (memoised)";
  }
  Device a, b;
  a.name = "Studio.local";
  b.name = "studio (3)";
  EXPECT_TRUE(a.isSameMac(b));
  // A number without brackets is part of the name, so "Studio 2" is a different Mac.
  b.name = "Studio 2";
  EXPECT_FALSE(a.isSameMac(b));
}

TEST(BoundedMemo, ClearsWholeWhenFullAndStaysCorrect) {
  BoundedMemo<std::string, UUID> memo(512);
  int computed = 0;
  auto compute = [&](const std::string& n) {
    ++computed;
    return Device::computeDeviceUUID(n);
  };
  // The memo holds 512 names, and filling it takes 512 computations. The next new name empties it
  // whole and is stored alone, the 513th computation. Asking for name-0 again is then the 514th,
  // with the same answer as before.
  const UUID first = memo.value("name-0", compute);
  for (int i = 1; i < 512; ++i) memo.value("name-" + std::to_string(i), compute);
  EXPECT_EQ(memo.count(), 512u);
  memo.value("name-0", compute);
  EXPECT_EQ(computed, 512);  // a hit
  memo.value("name-512", compute);
  EXPECT_EQ(memo.count(), 1u);
  EXPECT_EQ(memo.value("name-0", compute), first);
  EXPECT_EQ(computed, 514);
  EXPECT_LE(Device::deviceUUIDMemo().count(), 512u);
}

TEST(BoundedMemo, ConcurrentUseGivesOneAnswerPerName) {
  std::vector<std::thread> threads;
  std::vector<UUID> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) Device::generateDeviceUUID("host-" + std::to_string(i));
      seen[t] = Device::generateDeviceUUID("Studio");
    });
  for (auto& th : threads) th.join();
  for (const UUID& u : seen) EXPECT_EQ(u.text(), "DA0DAABA-4B15-6961-C049-AB4B85B6D0BC");
}

TEST(Device, AddressSlots) {
  Device d = Device::make(Device{.ipv4Address = "10.0.0.2"}, std::string("10.0.0.3"));
  EXPECT_EQ(d.ipv4Address, "10.0.0.2");
  EXPECT_FALSE(d.ipv6Address);
  d = Device::make(Device{.ipv4Address = "10.0.0.2"}, std::string("fe80::1"));
  EXPECT_EQ(d.ipv6Address, "fe80::1");
  EXPECT_EQ(d.ipAddress(), "10.0.0.2");

  Device e;
  e.setIPAddress(std::nullopt);
  EXPECT_FALSE(e.ipv4Address || e.ipv6Address);
  e.setIPAddress("fe80::1");
  EXPECT_EQ(e.ipv6Address, "fe80::1");
  EXPECT_FALSE(e.ipv4Address);
  EXPECT_EQ(e.ipAddress(), "fe80::1");
  EXPECT_EQ(Device::mock().ipv4Address, "192.168.1.100");
  EXPECT_EQ(Device::mock().port, 47265);
}

TEST(Device, Texts) {
  Device d = Device::mock("Studio", true, true);
  d.connectionType = ConnectionType::awdl;
  EXPECT_EQ(d.statusText(), "\U0001F7E2 Connected via AWDL");
  EXPECT_EQ(d.displayName(), "\U0001F517 Studio (Host)");
  EXPECT_EQ(d.connectionInfo(), "\U0001F517 AWDL");
  d.isConnected = false;
  EXPECT_EQ(d.statusText(), "\u26AA\uFE0F Disconnected");
  EXPECT_EQ(detailedDescription(ConnectionType::bluetooth), "Fallback (h\u00F6here Latenz)");
}

// The starting device is reachable. Each later step takes away one condition: a transport other
// than Bluetooth, an address, a connection.
TEST(Device, Reachability) {
  Device d = Device::mock("Studio", false, true);
  EXPECT_TRUE(d.isReachable());
  d.connectionType = ConnectionType::bluetooth;
  EXPECT_FALSE(d.isReachable());
  d.connectionType = ConnectionType::lan;
  d.ipv4Address.reset();
  EXPECT_FALSE(d.isReachable());
  // An address is put back so that the missing connection is what gets tested.
  d.ipv6Address = "fe80::1";
  d.isConnected = false;
  EXPECT_FALSE(d.isReachable());
}

TEST(Device, MergePrefersBetterTransport) {
  Device bt = Device::mock("Studio");
  bt.connectionType = ConnectionType::bluetooth;
  bt.port = 1;
  bt.ipv6Address = "fe80::9";
  bt.hostName = "studio.local";
  bt.lastSeen = Date(std::chrono::seconds(2000));
  Device lan = Device::mock("studio (2)");
  lan.ipv4Address.reset();
  lan.serviceName = "svc";
  lan.lastSeen = Date(std::chrono::seconds(1000));

  // Both orders have to give the same result. LAN beats Bluetooth and supplies id, port and
  // transport, while the addresses it lacks are filled in from the other entry. The later lastSeen
  // wins, 2000 over 1000 seconds. The host name of the weaker entry is not carried over.
  for (const Device& m : {bt.merged(lan), lan.merged(bt)}) {
    EXPECT_EQ(m.id, lan.id);
    EXPECT_EQ(m.port, lan.port);
    EXPECT_EQ(m.connectionType, ConnectionType::lan);
    EXPECT_EQ(m.ipv6Address, "fe80::9");
    EXPECT_EQ(m.ipv4Address, "192.168.1.100");
    EXPECT_EQ(m.serviceName, "svc");
    EXPECT_EQ(m.lastSeen, bt.lastSeen);
    EXPECT_FALSE(m.hostName);
  }
  Device other = Device::mock("Elsewhere");
  // Devices with different name keys are not mixed; the left one comes back unchanged.
  EXPECT_EQ(bt.merged(other), bt);
}

TEST(Device, EqualityAndHashCoverEveryField) {
  Device a = Device::mock("Studio");
  Device b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Device>{}(a), std::hash<Device>{}(b));
  // One microsecond is enough to make two devices unequal. Connection states compare devices more
  // loosely than this.
  b.lastSeen += std::chrono::microseconds(1);
  EXPECT_NE(a, b);
}

TEST(Device, JSONRoundTripAndRejections) {
  Device d = Device::mock("Studio", true, false);
  d.ipv6Address = "fe80::1";
  d.hostName = "studio.local";
  // The odd microsecond count shows whether the time survives the trip through JSON text without
  // rounding.
  d.lastSeen = Date(std::chrono::microseconds(1765999481123457LL));
  nlohmann::json j = d.toJSON();
  EXPECT_FALSE(j.contains("serviceName"));
  auto back = Device::fromJSON(nlohmann::json::parse(j.dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);

  j.erase("ipv6Address");
  ASSERT_TRUE(Device::fromJSON(j));
  EXPECT_FALSE(Device::fromJSON(j)->ipv6Address);

  // Each value breaks one field: 70000 is above the highest port 65535, 1 is a number and not a
  // boolean, and 1e300 seconds fit no date. A bad field rejects the whole device instead of
  // falling back to a default.
  struct Bad {
    const char* key;
    nlohmann::json value;
  } bad[] = {{"connectionType", "wifi"}, {"port", 70000}, {"port", -1}, {"port", 1.5},
             {"id", "not-a-uuid"},       {"isHost", 1},   {"lastSeen", "yesterday"}, {"lastSeen", 1e300}};
  for (const Bad& b : bad) {
    nlohmann::json broken = d.toJSON();
    broken[b.key] = b.value;
    EXPECT_FALSE(Device::fromJSON(broken)) << b.key << "=" << b.value.dump();
  }
  for (const char* required : {"id", "name", "connectionType", "port", "isHost", "isConnected", "lastSeen"}) {
    nlohmann::json broken = d.toJSON();
    broken.erase(required);
    EXPECT_FALSE(Device::fromJSON(broken)) << required;
  }
}

// The given name is tried first, then the providers in order, until one yields something usable. A
// provider that is not needed must not be called, which the counter checks.
TEST(Device, LocalNameFallbackChain) {
  int calls = 0;
  auto provider = [&](std::optional<std::string> v) {
    return [&calls, v]() {
      ++calls;
      return v;
    };
  };
  EXPECT_EQ(Device::localName("Studio.local", {{"a", provider("x")}}), (Device::LocalName{"Studio", std::nullopt}));
  EXPECT_EQ(calls, 0);
  // "--" and "!" contain no letter or digit and a has no value, so c wins after three calls and d
  // is never asked. The second member names the provider that was used, "none" when all fail.
  EXPECT_EQ(Device::localName("--.local", {{"a", provider(std::nullopt)}, {"b", provider("!.local")},
                                           {"c", provider("Desk.local")}, {"d", provider("never")}}),
            (Device::LocalName{"Desk", std::string("c")}));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Device::localName("", {{"a", provider("")}}), (Device::LocalName{"", std::string("none")}));
  // ".local" is removed wherever it occurs, not just at the end: "a" + ".b" + "c".
  EXPECT_EQ(Device::strippingLocal("a.local.b.localc"), "a.bc");
}

TEST(Device, LocalhostHasANameAndIsTheHost) {
  Device d = Device::localhost();
  // The name depends on the machine running the test, so only its presence can be checked.
  EXPECT_FALSE(d.name.empty());
  EXPECT_TRUE(d.isHost);
  EXPECT_TRUE(d.isConnected);
  EXPECT_EQ(d.port, 47265);
}

TEST(Unicode, LowerCasingAndCategories) {
  EXPECT_EQ(Text::lowercased("ABC-\u00C4\u00D6\u00DC"), "abc-\u00E4\u00F6\u00FC");
  // One character becomes two code points here, so lower-casing may change the length of a text.
  EXPECT_EQ(Text::lowercased("\u0130"), "i\u0307");  // full mapping, no Turkish tailoring
  EXPECT_EQ(Text::lowercased("\U00010400"), "\U00010428");
  EXPECT_TRUE(Text::isLetterMarkOrNumber(U'a'));
  EXPECT_TRUE(Text::isLetterMarkOrNumber(0x0301));
  // Superscript two is a number but not a decimal digit, so it stays in a name key but cannot form
  // a bracketed counter.
  EXPECT_TRUE(Text::isLetterMarkOrNumber(0x00B2));  // superscript two: No
  EXPECT_FALSE(Text::isLetterMarkOrNumber(U'-'));
  EXPECT_FALSE(Text::isLetterMarkOrNumber(0x1F4E1));
  EXPECT_TRUE(Text::isDecimalDigit(0x0662));
  EXPECT_FALSE(Text::isDecimalDigit(0x00B2));
  // The two bytes of a cut-off sequence become one replacement character together. That character
  // is no letter, mark or number, which is how "bad\xFF" "name" ends up as "badname".
  EXPECT_EQ(Text::scalars("a\xE2\x82"), (std::vector<char32_t>{U'a', Text::kReplacementCharacter}));
  EXPECT_EQ(Text::utf8(Text::scalars("\u00E4\U0001F4E1")), "\u00E4\U0001F4E1");
}
