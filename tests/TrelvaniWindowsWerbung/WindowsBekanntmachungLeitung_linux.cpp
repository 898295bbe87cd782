// The coordinator with real responders on the loopback interface.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "TrelvaniWindowsWerbung/Werbung/WindowsBekanntmachung.h"

using TrelvaniWindowsWerbung::Kernnamen;
using TrelvaniWindowsWerbung::WindowsBekanntmachung;

namespace {

std::string einzig(const std::string& was) {
  static const auto zahl = std::random_device{}();
  return was + "-" + std::to_string(::getpid()) + "-" + std::to_string(zahl % 100000);
}

template <typename Bedingung>
bool laufeBis(Trelvani::MainQueue& q, Bedingung b, std::chrono::milliseconds frist = std::chrono::milliseconds(5000)) {
  const auto ende = std::chrono::steady_clock::now() + frist;
  while (std::chrono::steady_clock::now() < ende) {
    q.runUntilIdle();
    if (b()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return b();
}

}  // namespace

TEST(WindowsBekanntmachungLeitung, StandsThenEndsWithAGoodbye) {
  Trelvani::MainQueue q;
  std::vector<std::string> ereignisse;
  std::vector<std::pair<std::optional<std::string>, std::string>> kern;
  const std::string name = einzig("Kanzlei");
  auto b = WindowsBekanntmachung::erzeuge(
      name, "prueflinux", "_trelvani-mess._tcp", 47265,
      std::make_shared<Kernnamen>(true, [&](const std::optional<std::string>& n, const std::string& s) { kern.emplace_back(n, s); }),
      [] { return std::vector<std::string>{"127.0.0.1"}; },
      [&](const std::string& n, const WindowsBekanntmachung::Felder& f) {
        ereignisse.push_back(n + (f.count("result") ? ":" + f.at("result") : ""));
      },
      q);
  ASSERT_TRUE(b);
  b->leitungen(true);
  b->starte();
  ASSERT_TRUE(laufeBis(q, [&] { return b->steht(); }));
  EXPECT_EQ(ereignisse, std::vector<std::string>{"disco.advertise:ok"});
  EXPECT_FALSE(b->registriert());
  EXPECT_TRUE(kern.empty());  // the wish name stands: nothing registered
  EXPECT_EQ(b->eigeneNamen(), (std::vector<std::string>{name, name + ".local"}));

  b->beende();
  EXPECT_FALSE(b->steht());
  ASSERT_TRUE(laufeBis(q, [&] { return b->ruht(); }));
  const auto z = b->zaehler();
  EXPECT_EQ(z.abschiede, 1);
  EXPECT_EQ(z.proben, 3);
  EXPECT_EQ(b->starts(), 1);
  EXPECT_EQ(ereignisse.back(), "disco.advertise:stopped");
}

TEST(WindowsBekanntmachungLeitung, ReportOfAStoppedResponderIsDropped) {
  Trelvani::MainQueue q;
  std::vector<std::string> ereignisse;
  auto b = WindowsBekanntmachung::erzeuge(
      einzig("Spaet"), "prueflinux", "_trelvani-mess._tcp", 47265, std::make_shared<Kernnamen>(false, nullptr),
      [] { return std::vector<std::string>{"127.0.0.1"}; },
      [&](const std::string& n, const WindowsBekanntmachung::Felder& f) {
        ereignisse.push_back(n + (f.count("result") ? ":" + f.at("result") : ""));
      },
      q);
  b->starte();
  // The responder stands and posts its report; the queue does not run yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  b->beende();
  ASSERT_TRUE(laufeBis(q, [&] { return b->ruht(); }));
  q.runUntilIdle();
  EXPECT_EQ(ereignisse, std::vector<std::string>{"disco.advertise:stopped"});
  EXPECT_FALSE(b->steht());
}

TEST(WindowsBekanntmachungLeitung, FailedResponderStartIsRetried) {
  Trelvani::MainQueueTestDriver t;
  std::vector<std::pair<std::string, WindowsBekanntmachung::Felder>> ereignisse;
  auto zahl = [&](const std::string& name) {
    return std::count_if(ereignisse.begin(), ereignisse.end(), [&](const auto& e) { return e.first == name; });
  };
  auto b = WindowsBekanntmachung::erzeuge(
      "W", "pc", "_x._tcp", 1, std::make_shared<Kernnamen>(false, nullptr),
      [] { return std::vector<std::string>{"kein.name"}; },
      [&](const std::string& n, const WindowsBekanntmachung::Felder& f) { ereignisse.emplace_back(n, f); }, t.queue,
      nullptr);
  b->starte();
  EXPECT_EQ(b->starts(), 1);
  ASSERT_EQ(zahl("disco.advertise"), 1);
  const auto f = ereignisse.back().second;
  EXPECT_EQ(f.at("result"), "failed");
  EXPECT_EQ(f.at("err"), "87");
  EXPECT_EQ(f.at("step"), "beitritt");
  t.advance(std::chrono::seconds(2));
  EXPECT_EQ(b->starts(), 2);
  EXPECT_EQ(zahl("disco.readvertise"), 1);
  EXPECT_TRUE(b->ruht());
  EXPECT_EQ(b->zaehler().tx, 0);
}
