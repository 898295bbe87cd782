/*
 * Exercises a report buffer, a layout identifier parser and a key label cache without a window or
 * a keyboard. The buffer wakes its owner through one callback, and the cache asks for the layout
 * in force and for missing labels through two others. Counters captured by reference show how
 * often each object calls out, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "TrelvaniWindowsEingabe/Hand/Handpuffer.h"
#include "TrelvaniWindowsEingabe/Tastatur/Win32Tastaturlayout.h"

namespace {

using namespace TrelvaniWindowsEingabe;
using TrelvaniFuehrung::Geraeteklasse;
using E = Handpuffer::Eintrag;

TEST(Handpuffer, CoalescesPerClassAndWakesOncePerBurst) {
  Handpuffer p;
  int geweckt = 0;
  p.setzeWecker([&] { ++geweckt; });
  p.melde(Geraeteklasse::zeiger, 1);
  p.melde(Geraeteklasse::tastatur, 2);
  p.melde(Geraeteklasse::zeiger, 3);
  p.melde(Geraeteklasse::zeiger, 4);
  EXPECT_EQ(geweckt, 1);
  // The pointer's reports 1, 3 and 4 merge into one entry with the newest value 4 and the count 3.
  EXPECT_EQ(p.leere(), (std::vector<E>{{Geraeteklasse::zeiger, 4, 3}, {Geraeteklasse::tastatur, 2, 1}}));
  EXPECT_TRUE(p.leere().empty());
  // Emptying arms the wake again, so the first report after it wakes a second time.
  p.melde(Geraeteklasse::tastatur, 5);
  EXPECT_EQ(geweckt, 2);
}

TEST(Layoutkennung, IdentifierAndLanguage) {
  EXPECT_EQ(Layoutkennung::aus("0000040c"), "win:0000040C");
  for (const char* falsch : {"40C", "0000040G", "000000409", ""}) EXPECT_EQ(Layoutkennung::aus(falsch), std::nullopt);
  EXPECT_EQ(Layoutkennung::sprache("00000407"), 0x0407);
}

TEST(Belegungsspeicher, CachesPerLayoutCountsChangesAndStaysBounded) {
  std::uint64_t layout = 0;
  int fragen = 0;
  Belegungsspeicher s([&] { return layout; },
                      [&](WindowsTaste t, bool, std::uint64_t h) -> std::optional<std::string> {
                        ++fragen;
                        if (t.scancode == 0x0D) return std::nullopt;  // a dead key
                        return std::to_string(h);
                      });
  EXPECT_EQ(s.belegung({0x1E, false}, false), std::nullopt);  // no layout yet
  layout = 1;
  EXPECT_EQ(s.belegung({0x1E, false}, false), "1");
  EXPECT_EQ(s.belegung({0x0D, false}, false), std::nullopt);
  EXPECT_EQ(s.belegung({0x0D, false}, false), std::nullopt);  // the absent answer is cached
  EXPECT_EQ(fragen, 2);
  EXPECT_EQ(s.wechsel(), 0);
  layout = 2;
  s.belegung({0x1E, false}, false);
  layout = 1;
  EXPECT_EQ(s.belegung({0x1E, false}, false), "1");
  // The first layout counts as no change; 1 to 2 and back to 1 make two.
  EXPECT_EQ(s.wechsel(), 2);
  EXPECT_EQ(fragen, 3);
  layout = 0;  // none in force: the last one
  EXPECT_EQ(s.belegung({0x1E, false}, false), "1");
  for (std::uint64_t h = 3; h <= 8; ++h) {
    layout = h;
    s.belegung({0x1E, false}, false);
  }
  EXPECT_EQ(fragen, 9);
  layout = 1;  // still cached: 8 layouts held
  s.belegung({0x1E, false}, false);
  EXPECT_EQ(fragen, 9);
  layout = 9;  // a ninth empties the cache
  s.belegung({0x1E, false}, false);
  layout = 1;
  s.belegung({0x1E, false}, false);
  // Layout 9 costs the tenth question and the dropped layout 1 the eleventh.
  EXPECT_EQ(fragen, 11);
}

}  // namespace
