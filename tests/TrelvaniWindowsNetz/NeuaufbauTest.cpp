// The rebuild of a dead socket on a manual clock: the back-off schedule,
// which failures are logged, success, and giving up.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "TestSupport/Protokollrekorder.h"
#include "TrelvaniWindowsNetz/Prozess/Neuaufbau.h"

namespace {

using TrelvaniWindowsNetz::Neuaufbau;
using namespace std::chrono_literals;

struct Lauf {
  Trelvani::MainQueueTestDriver treiber;
  TestSupport::Protokollrekorder ereignisse{TestSupport::Protokollrekorder::prozessprotokoll};
  std::vector<int> versuche;
  int gelingtAb = 1000;  // the first attempt that succeeds
  bool aufgeben = false;
  std::int32_t gesehenerFehler = 0;

  std::shared_ptr<Neuaufbau> baue() {
    Neuaufbau::Art art;
    art.fehlerEreignis = "listen.retry";
    art.portFeld = "tcp";
    art.port = 4242;
    art.aufgeben = [this] { return aufgeben; };
    art.versuche = [this](int versuch, std::int32_t fehler) {
      versuche.push_back(versuch);
      gesehenerFehler = fehler;
      if (versuch < gelingtAb) throw std::runtime_error("Adresse belegt");
    };
    return Neuaufbau::erzeuge(treiber.queue, std::move(art));
  }
};

}  // namespace

TEST(Neuaufbau, RetriesOnTheBackOffAndLogsTheFirstFiveAndEveryTenthFailure) {
  Lauf l;
  const auto aufbau = l.baue();
  aufbau->beginne(10022);
  l.treiber.runUntilIdle();
  EXPECT_EQ(l.versuche, std::vector<int>{0});
  // Attempts at 0, 1, 3, 8, 18, 48 s, then every 30 s.
  for (const auto& [schritt, anzahl] : std::vector<std::pair<std::chrono::seconds, std::size_t>>{
           {1s, 2}, {2s, 3}, {4s, 3}, {1s, 4}, {10s, 5}, {29s, 5}, {1s, 6}}) {
    l.treiber.advance(schritt);
    EXPECT_EQ(l.versuche.size(), anzahl) << schritt.count();
  }
  for (int i = 0; i < 5; ++i) l.treiber.advance(30s);
  ASSERT_EQ(l.versuche.back(), 10);
  EXPECT_EQ(l.gesehenerFehler, 10022);
  std::vector<std::string> gemeldet;
  for (const auto& f : l.ereignisse.zeilen("listen.retry")) {
    gemeldet.push_back(f.at("attempt"));
    EXPECT_EQ(f.at("tcp"), "4242");
    EXPECT_EQ(f.at("err"), "Adresse belegt");
  }
  EXPECT_EQ(gemeldet, (std::vector<std::string>{"0", "1", "2", "3", "4", "10"}));
}

TEST(Neuaufbau, StopsAfterSuccessAndWhenTheOwnerGivesUp) {
  Lauf gelingt;
  gelingt.gelingtAb = 2;
  const auto a = gelingt.baue();
  a->beginne(1);
  gelingt.treiber.runUntilIdle();
  gelingt.treiber.advance(10min);
  EXPECT_EQ(gelingt.versuche, (std::vector<int>{0, 1, 2}));

  Lauf endet;
  const auto b = endet.baue();
  b->beginne(1);
  endet.treiber.runUntilIdle();
  endet.aufgeben = true;
  endet.treiber.advance(10min);
  EXPECT_EQ(endet.versuche, std::vector<int>{0});

  Lauf weg;
  auto c = weg.baue();
  c->beginne(1);
  c.reset();  // the owner dropped it: the scheduled attempt does nothing
  weg.treiber.advance(10min);
  EXPECT_TRUE(weg.versuche.empty());
}
