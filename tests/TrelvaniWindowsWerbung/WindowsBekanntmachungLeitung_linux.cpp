// The coordinator with real responders on the loopback interface.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "TestSupport/Protokollrekorder.h"
#include "TrelvaniDraht/Warten.h"
#include "TrelvaniWindowsWerbung/Werbung/WindowsBekanntmachung.h"

using TrelvaniWindowsWerbung::Kernnamen;
using TrelvaniWindowsWerbung::WindowsBekanntmachung;

namespace {

constexpr std::chrono::milliseconds kFrist{5000};

// The process ID and a random number keep runs on the same machine from claiming the same name,
// which would lead to a rename and a different log. The number is drawn once per process, so equal
// input gives an equal name.
std::string einzig(const std::string& was) {
  static const auto zahl = std::random_device{}();
  return was + "-" + std::to_string(::getpid()) + "-" + std::to_string(zahl % 100000);
}

}  // namespace

TEST(WindowsBekanntmachungLeitung, StandsThenEndsWithAGoodbye) {
  Trelvani::MainQueue q;
  TestSupport::Protokollrekorder protokoll;
  std::vector<std::pair<std::optional<std::string>, std::string>> kern;
  const std::string name = einzig("Kanzlei");
  auto b = WindowsBekanntmachung::erzeuge(
      name, "prueflinux", "_trelvani-mess._tcp", 47265,
      std::make_shared<Kernnamen>(true, [&](const std::optional<std::string>& n, const std::string& s) { kern.emplace_back(n, s); }),
      [] { return std::vector<std::string>{"127.0.0.1"}; }, protokoll.senke(), q);
  ASSERT_TRUE(b);
  b->leitungen(true);
  b->starte();
  // The responder's report travels through the queue, so the queue has to be served while waiting;
  // without that, steht would stay false.
  ASSERT_TRUE(TestSupport::bisBedient([&] { q.runUntilIdle(); }, [&] { return b->steht(); }, kFrist));
  EXPECT_EQ(protokoll.namen(), std::vector<std::string>{"disco.advertise"});
  EXPECT_EQ(protokoll.feld("disco.advertise", "result"), "ok");
  EXPECT_FALSE(b->registriert());
  EXPECT_TRUE(kern.empty());  // the wish name stands: nothing registered
  EXPECT_EQ(b->eigeneNamen(), (std::vector<std::string>{name, name + ".local"}));

  b->beende();
  // Standing ends at once with the call, while ruht becomes true later, when the responder has
  // really finished. The counters are therefore read after that wait.
  EXPECT_FALSE(b->steht());
  ASSERT_TRUE(TestSupport::bisBedient([&] { q.runUntilIdle(); }, [&] { return b->ruht(); }, kFrist));
  const auto z = b->zaehler();
  // One goodbye and three probes belong to a single start without a name conflict.
  EXPECT_EQ(z.abschiede, 1);
  EXPECT_EQ(z.proben, 3);
  EXPECT_EQ(b->starts(), 1);
  EXPECT_EQ(protokoll.namen().back(), "disco.advertise");
  EXPECT_EQ(protokoll.feld("disco.advertise", "result"), "stopped");
}

// Covers the gap between a report being posted and being handled: the coordinator is ended in
// between, and the report must then have no effect.
TEST(WindowsBekanntmachungLeitung, ReportOfAStoppedResponderIsDropped) {
  Trelvani::MainQueue q;
  TestSupport::Protokollrekorder protokoll;
  auto b = WindowsBekanntmachung::erzeuge(
      einzig("Spaet"), "prueflinux", "_trelvani-mess._tcp", 47265, std::make_shared<Kernnamen>(false, nullptr),
      [] { return std::vector<std::string>{"127.0.0.1"}; }, protokoll.senke(), q);
  b->starte();
  // The responder stands and posts its report; the queue does not run yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  b->beende();
  ASSERT_TRUE(TestSupport::bisBedient([&] { q.runUntilIdle(); }, [&] { return b->ruht(); }, kFrist));
  // Serves the queue once more after the rest state, so that a report still waiting would show up
  // in the log.
  q.runUntilIdle();
  // A single event, the "stopped" one, proves the point; a late report that got through would have
  // added an "ok".
  EXPECT_EQ(protokoll.namen(), std::vector<std::string>{"disco.advertise"});
  EXPECT_EQ(protokoll.feld("disco.advertise", "result"), "stopped");
  EXPECT_FALSE(b->steht());
}

TEST(WindowsBekanntmachungLeitung, FailedResponderStartIsRetried) {
  Trelvani::MainQueueTestDriver t;
  TestSupport::Protokollrekorder protokoll;
  auto b = WindowsBekanntmachung::erzeuge(
      "W", "pc", "_x._tcp", 1, std::make_shared<Kernnamen>(false, nullptr),
      [] { return std::vector<std::string>{"kein.name"}; },
      protokoll.senke(), t.queue, nullptr);
  // "kein.name" is not an IPv4 address, so the start fails within this call and the log can be
  // read straight away. The failed attempt counts as a start too.
  b->starte();
  EXPECT_EQ(b->starts(), 1);
  ASSERT_EQ(protokoll.anzahl("disco.advertise"), 1u);
  ASSERT_EQ(protokoll.namen().back(), "disco.advertise");
  const auto f = *protokoll.letztes("disco.advertise");
  EXPECT_EQ(f.at("result"), "failed");
  EXPECT_EQ(f.at("err"), "87");
  EXPECT_EQ(f.at("step"), "beitritt");
  // Two seconds is the first retry stage; the driver moves its own clock, so the test does not
  // wait. The second attempt fails the same way, which is why the coordinator rests and no packet
  // was sent.
  t.advance(std::chrono::seconds(2));
  EXPECT_EQ(b->starts(), 2);
  EXPECT_EQ(protokoll.anzahl("disco.readvertise"), 1u);
  EXPECT_TRUE(b->ruht());
  EXPECT_EQ(b->zaehler().tx, 0);
}
