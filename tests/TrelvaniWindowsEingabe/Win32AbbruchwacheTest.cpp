#include "TrelvaniWindowsEingabe/Konsole/Win32Abbruchwache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace W = TrelvaniWindowsEingabe::Win32Abbruchwache;

TEST(Win32Abbruchwache, ReportsHandledEventsAndIsReleasedForGood) {
  // Released before any event, so that no call below waits.
  W::gibFrei();
  EXPECT_FALSE(W::behandle(0)) << "no report function yet";

  std::vector<std::string> gemeldet;
  W::starte([&](const std::string& wort) { gemeldet.push_back(wort); });
  struct Fall {
    unsigned long art;
    const char* wort;  // null: not handled
  };
  for (const auto& f : std::vector<Fall>{{0, "ctrl-c"}, {1, "ctrl-break"}, {2, "close"}, {3, nullptr}, {4, nullptr},
                                         {5, "logoff"}, {6, "shutdown"}, {7, nullptr}}) {
    gemeldet.clear();
    EXPECT_EQ(W::behandle(f.art), f.wort != nullptr) << f.art;
    EXPECT_EQ(gemeldet, f.wort ? std::vector<std::string>{f.wort} : std::vector<std::string>{}) << f.art;
  }
  // A later start replaces the report function.
  std::vector<std::string> neu;
  W::starte([&](const std::string& wort) { neu.push_back(wort); });
  gemeldet.clear();
  EXPECT_TRUE(W::behandle(0));
  EXPECT_TRUE(gemeldet.empty());
  EXPECT_EQ(neu, std::vector<std::string>{"ctrl-c"});
}

// A start's stop withdraws its report and the handler: the event is then
// Windows' to handle (not handled here, nothing waits). The stop of a start
// that a later one replaced leaves the later one's report.
TEST(Win32Abbruchwache, AStopHandsTheEventsBackUnlessALaterStartReplacedIt) {
  W::gibFrei();
  std::vector<std::string> erster, zweiter;
  const auto eins = W::starte([&](const std::string& wort) { erster.push_back(wort); });
  const auto zwei = W::starte([&](const std::string& wort) { zweiter.push_back(wort); });
  ASSERT_TRUE(eins && zwei);
  EXPECT_NE(*eins, *zwei);

  W::stoppe(*eins);
  EXPECT_TRUE(W::behandle(0));
  EXPECT_EQ(zweiter, std::vector<std::string>{"ctrl-c"});

  W::stoppe(*zwei);
  EXPECT_FALSE(W::behandle(0));
  EXPECT_FALSE(W::behandle(2));
  EXPECT_TRUE(erster.empty());
  EXPECT_EQ(zweiter.size(), 1u);

  // Started again, it reports again.
  const auto drei = W::starte([&](const std::string& wort) { erster.push_back(wort); });
  ASSERT_TRUE(drei);
  EXPECT_TRUE(W::behandle(6));
  EXPECT_EQ(erster, std::vector<std::string>{"shutdown"});
  W::stoppe(*drei);
}
