/*
 * Checks the small diagnostics helpers one by one: the events a peer's build number yields, the
 * period of a repeated line, the gate that holds back unchanged values, the filter over log text
 * and the reading of an interface's link state. Most expectations are fixed input and output
 * pairs. The change gate is the one object with a memory, so the order of its calls matters.
 */
#include <gtest/gtest.h>

#include "Trelvani/Diagnostics/BuildMismatch.h"
#include "Trelvani/Diagnostics/DiagCadence.h"
#include "Trelvani/Diagnostics/DiagChangeGate.h"
#include "Trelvani/Diagnostics/DiagLogTail.h"
#include "Trelvani/Diagnostics/InterfaceLinkState.h"

using namespace Trelvani;
using Lines = std::vector<std::string>;

TEST(BuildMismatch, Events) {
  auto none = BuildMismatch::events("studio", "", "42");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], (DiagEvent{"hello2.build", {{"peer", "studio"}, {"build", "-"}, {"mine", "42"}}}));
  EXPECT_EQ(BuildMismatch::events("studio", "42", "42").size(), 1u);
  auto both = BuildMismatch::events("studio", "41", "42");
  // Two different known builds add the mismatch event after the hello event; an empty or equal
  // build leaves the hello event alone.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1], (DiagEvent{"fleet.buildmismatch", {{"peer", "studio"}, {"build", "41"}, {"mine", "42"}}}));
}

TEST(DiagCadence, Period) {
  // Without the flag a period is raised to at least 60, so 5 becomes 60 while 300 stays; with it 5
  // is taken as it is.
  EXPECT_EQ(DiagCadence::period(5, false), 60);
  EXPECT_EQ(DiagCadence::period(5, true), 5);
  EXPECT_EQ(DiagCadence::period(300, false), 300);
  EXPECT_EQ(DiagCadence::period(5), 60);   // no launch options in a test process
}

TEST(DiagChangeGate, LetsChangesAndFullPeriodsThrough) {
  DiagChangeGate<std::string, int> gate;
  const Date t0 = Date(std::chrono::seconds(1000));
  auto at = [t0](double s) { return t0 + std::chrono::microseconds(static_cast<long long>(s * 1e6)); };
  EXPECT_TRUE(gate.shouldEmit("k", 1, at(0), 10));
  // The period of 10 is shortened by a slack: 8.9 s after the last line is too soon, 9.0 s is
  // enough, so a timer firing slightly early loses no line.
  EXPECT_FALSE(gate.shouldEmit("k", 1, at(8.9), 10));
  EXPECT_TRUE(gate.shouldEmit("k", 1, at(9.0), 10));
  EXPECT_TRUE(gate.shouldEmit("k", 2, at(9.1), 10));
  EXPECT_TRUE(gate.shouldEmit("other", 2, at(9.1), 10));
  // Forgetting the key makes the same value count as new, though only 0.1 s have passed.
  gate.forget("k");
  EXPECT_TRUE(gate.shouldEmit("k", 2, at(9.2), 10));
  // The outer parentheses keep the comma of the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((DiagChangeGate<int, int>::slack)(60), 1.0);
  EXPECT_EQ((DiagChangeGate<int, int>::slack)(5), 0.5);
  EXPECT_TRUE(gate.shouldEmit("k", 5, 60));
}

TEST(DiagLogTail, EventsAndFilters) {
  EXPECT_EQ(DiagLogTail::event("t\tEVT=udp.aead.keys\tx=1"), "udp.aead.keys");
  EXPECT_EQ(DiagLogTail::event("t\tEVT=app.start"), "app.start");
  EXPECT_FALSE(DiagLogTail::event("EVT=app.start"));
  // A plain filter matches the code itself or a child after a dot, so "udp" takes "udp.aead.keys"
  // but not "udpx". No filters let everything pass, blank ones nothing. Trimming covers tabs and
  // Unicode spaces, but not a line feed.
  struct Case {
    const char* event;
    Lines filters;
    bool expected;
  } cases[] = {
      {"anything", {}, true},          {"udp.aead.keys", {"udp.*"}, true}, {"x", {"*"}, true},
      {"udp.aead.keys", {"udp."}, true}, {"udp", {"udp."}, false},         {"udp", {"udp"}, true},
      {"udp.aead.keys", {"udp"}, true}, {"udpx", {"udp"}, false},          {"udp", {" \t\u3000udp\u00A0 "}, true},
      {"udp", {"  ", ""}, false},      {"udp", {"udp\n"}, false},          {"UDP", {"udp"}, false},
      {"tls.peer", {"udp", "tls"}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DiagLogTail::matches(c.event, c.filters), c.expected) << c.event << " " << ::testing::PrintToString(c.filters);
}

TEST(DiagLogTail, Lines) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "t" + std::to_string(i) + "\tEVT=a.b\n";
  text += "\nno event line\nlast\tEVT=c";
  // The limit is clamped at both ends: 10000 gives 500 lines and 0 still gives one.
  EXPECT_EQ(DiagLogTail::lines(text, {}, 10000).size(), 500u);
  EXPECT_EQ(DiagLogTail::lines(text, {}, 0), (Lines{"last\tEVT=c"}));
  EXPECT_EQ(DiagLogTail::lines(text, {"a"}, 2), (Lines{"t598\tEVT=a.b", "t599\tEVT=a.b"}));
  const std::string partial = "tail\tEVT=a\nnext\tEVT=a\n";
  // With false the first line is left out, since a read from the middle of a file may have cut it.
  EXPECT_EQ(DiagLogTail::lines(partial, {"a"}, 5, false), (Lines{"next\tEVT=a"}));
  EXPECT_EQ(DiagLogTail::lines(partial, {"a"}, 5), (Lines{"tail\tEVT=a", "next\tEVT=a"}));
}

TEST(InterfaceLinkState, FromFlagsAndListing) {
  // 65 is 0x41, up (0x1) plus running (0x40); up alone counts as down.
  EXPECT_EQ(InterfaceLink::fromFlags(65), InterfaceLinkState::up);
  EXPECT_EQ(InterfaceLink::fromFlags(1), InterfaceLinkState::down);
  // The digits after "flags=" are hexadecimal and must fit 32 bits: 8863 contains 0x41, 100000041
  // is too large, and leading zeros do no harm.
  struct Case {
    const char* line;
    std::optional<InterfaceLinkState> expected;
  } cases[] = {
      {"en0: flags=8863<UP,BROADCAST,SMART,RUNNING> mtu 1500", InterfaceLinkState::up},
      {"en1: flags=8822<BROADCAST,SMART> mtu 1500", InterfaceLinkState::down},
      {"lo0: mtu 16384", std::nullopt},
      {"en2: flags=<UP>", std::nullopt},
      {"en3: flags=x41", std::nullopt},
      {"en4: flags=100000041<UP>", std::nullopt},
      {"en5: flags=0000000041", InterfaceLinkState::up},
  };
  for (const Case& c : cases) EXPECT_EQ(InterfaceLink::fromIfconfigLine(c.line), c.expected) << c.line;
  EXPECT_EQ(interfaceLinkStateFromRaw("absent"), InterfaceLinkState::absent);
  EXPECT_FALSE(interfaceLinkStateFromRaw("Up"));
}
