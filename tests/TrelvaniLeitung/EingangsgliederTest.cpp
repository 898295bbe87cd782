// The two links in front of every session's chain, over a recording next
// link, on the manual clock.
#include "TrelvaniLeitung/Senken/Eingangsglieder.h"

#include <gtest/gtest.h>

#include "SitzungsTestStuetzen.h"
#include "Trelvani/Runtime/MainQueue.h"

namespace {

using namespace SitzungsTest;
using namespace std::chrono_literals;
using TrelvaniFuehrung::Eingabe;
using TrelvaniLeitung::Eingangsglieder;

struct Front {
  Trelvani::MainQueueTestDriver t;
  std::shared_ptr<FakeSenke> weiter = std::make_shared<FakeSenke>();
  Eingangsglieder g = Eingangsglieder::vor(weiter, t.clock, 3.0);
  std::vector<std::pair<std::string, int>> loesungen;
  // How many events had reached the next link at each release.
  std::vector<std::size_t> gespieltBeiLoesung;

  Front() {
    g.sperre->beiLoesung = [this](const std::string& warum, int verworfen) {
      loesungen.emplace_back(warum, verworfen);
      gespieltBeiLoesung.push_back(weiter->gespielt.size());
    };
  }
  bool spiele(const Eingabe& e) { return g.kopf().spiele(e, 9); }
};

TEST(Sperrglied, DropsPointerWritesWhileTheLockHoldsPassesTheRestAndReleasesOnExpiryFirst) {
  Front f;
  f.g.sperre->sperre().schaerfe(f.t.clock.now());
  const struct {
    Eingabe e;
    bool geht;
  } faelle[] = {
      {Eingabe::Bewegung{1, 1}, false},          {Eingabe::Ziehen{0, 1, 1}, false},
      {Eingabe::Rollen{0, 3}, false},            {Eingabe::Maustaste{0, true, 0, 0}, false},
      {Eingabe::Maustaste{0, false, 0, 0}, true}, {Eingabe::Taste{4, true, 0, std::nullopt}, true},
      {Eingabe::Taste{4, false, 0, std::nullopt}, true}, {Eingabe::Modifier{2}, true},
  };
  for (const auto& fall : faelle) {
    const auto vorher = f.weiter->gespielt.size();
    EXPECT_EQ(f.spiele(fall.e), fall.geht) << fall.e.wert.index();
    EXPECT_EQ(f.weiter->gespielt.size(), vorher + (fall.geht ? 1 : 0)) << fall.e.wert.index();
  }
  EXPECT_TRUE(f.loesungen.empty());

  // The first event after the lock ran out releases it, with the count of
  // what it dropped, before that event goes on.
  f.t.advance(3s);
  const auto vorher = f.weiter->gespielt.size();
  EXPECT_TRUE(f.spiele(Eingabe::Bewegung{2, 0}));
  ASSERT_EQ(f.loesungen, (std::vector<std::pair<std::string, int>>{{"expired", 4}}));
  EXPECT_EQ(f.gespieltBeiLoesung, std::vector<std::size_t>{vorher});
  EXPECT_EQ(f.weiter->gespielt.size(), vorher + 1);

  // Released: no second report, nothing dropped.
  f.g.sperre->loese("disconnect");
  EXPECT_TRUE(f.spiele(Eingabe::Bewegung{2, 0}));
  EXPECT_EQ(f.loesungen.size(), 1u);
}

TEST(Halteglied, LetsGoOfWhatIsStillDownAndSaysSoOnce) {
  Ereignisse log;
  Front f;
  f.spiele(Eingabe::Taste{4, true, 0, std::nullopt});
  f.spiele(Eingabe::Taste{5, true, 0, std::nullopt});
  f.spiele(Eingabe::Taste{5, false, 0, std::nullopt});
  f.spiele(Eingabe::Maustaste{1, true, 0, 0});
  f.spiele(Eingabe::Maustaste{0, true, 0, 0});
  f.spiele(Eingabe::Maustaste{0, false, 0, 0});
  EXPECT_EQ(f.g.gehalten->tasten(), std::set<std::uint16_t>{4});
  EXPECT_EQ(f.g.gehalten->knoepfe(), std::set<std::uint8_t>{1});
  EXPECT_EQ(f.weiter->gespielt.size(), 6u);

  f.g.kopf().fokusVerloren("focus-lost");
  EXPECT_EQ(f.weiter->verloren, std::vector<std::string>{"focus-lost"});
  f.g.gehalten->lassLos("peer-closed");
  EXPECT_EQ(log.letztes("inject.release"),
            (Ereignisse::Felder{{"why", "peer-closed"}, {"keys", "1"}, {"buttons", "1"}, {"mods", "0"}}));
  f.g.gehalten->lassLos("focus-lost");
  EXPECT_EQ(log.anzahl("inject.release"), 1u);

  // Modifier bits alone count as held; a key's own bits replace them.
  f.spiele(Eingabe::Modifier{8});
  f.g.gehalten->lassLos("focus-lost");
  EXPECT_EQ(log.letztes("inject.release").at("mods"), "1");
  f.spiele(Eingabe::Modifier{8});
  f.spiele(Eingabe::Taste{4, false, 0, std::nullopt});
  f.g.gehalten->lassLos("focus-lost");
  EXPECT_EQ(log.anzahl("inject.release"), 2u);
}

}  // namespace
