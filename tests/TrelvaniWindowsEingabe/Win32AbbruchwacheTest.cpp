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
