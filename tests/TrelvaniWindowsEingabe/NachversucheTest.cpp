/*
 * Drives a retry schedule by hand: each new debt opens a series under a higher mark, and a step
 * reported under an older mark gets no further date and leaves the running series alone.
 */
#include "TrelvaniWindowsEingabe/Fuehrung/Nachversuche.h"

#include <gtest/gtest.h>

namespace {

using TrelvaniWindowsEingabe::Nachversuche;
using Termin = Nachversuche::Termin;

TEST(Nachversuche, SeriesStaleStepsAndEmptySchedule) {
  auto n = Nachversuche::vorgabe();
  EXPECT_EQ(n.neueSchuld(), (Termin{1, 1, 0.2}));
  EXPECT_EQ(n.gelaufen(1, true, 2), (Termin{1, 2, 0.5}));
  EXPECT_EQ(n.neueSchuld(), (Termin{2, 1, 0.2}));
  EXPECT_EQ(n.gelaufen(1, true, 2), std::nullopt);  // the older series
  EXPECT_TRUE(n.laeuft);
  EXPECT_FALSE(n.gilt(1));
  EXPECT_TRUE(n.gilt(2));
  // The new debt already set step 1, so these four reports yield steps 2 to 5.
  for (int versuch = 2; versuch <= 5; ++versuch) EXPECT_TRUE(n.gelaufen(2, true, 1));
  EXPECT_EQ(n.gelaufen(2, true, 1), std::nullopt);  // five steps made
  EXPECT_FALSE(n.laeuft);

  n.neueSchuld();
  EXPECT_EQ(n.gelaufen(3, false, 1), std::nullopt);  // held: ends, marke kept
  EXPECT_EQ(n.marke, 3);
  n.erledigt();
  EXPECT_EQ(n.marke, 4);

  Nachversuche leer;
  EXPECT_EQ(leer.neueSchuld(), std::nullopt);
  EXPECT_FALSE(leer.laeuft);
}

}  // namespace
