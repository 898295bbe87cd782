#include "TrelvaniFuehrung/Zugsammelregel.h"

#include <gtest/gtest.h>

namespace {

using TrelvaniFuehrung::Zugsammelregel;
using R = Zugsammelregel::Relativ;
using A = Zugsammelregel::Absolut;
using B = Zugsammelregel::Sperre;  // 1 button, 2 key, 3 wheel, 4 focus, 5 cursor read
using Folge = std::vector<Zugsammelregel::Schritt>;

// The steps as they reach the device while collecting, then at the release.
TEST(Zugsammelregel, MergesRunsOfOneKindAndKeepsEveryBarrierInPlace) {
  const struct {
    const char* fall;
    Folge ein, aus;
    std::int64_t zusammengefasst;
  } faelle[] = {
      {"relative moves add up", {R{1, 2}, R{3, -4}, R{-1, 0}}, {R{3, -2}}, 2},
      {"the newest absolute move stands", {A{10, 10}, A{20, 5}, A{7, 8}}, {A{7, 8}}, 2},
      {"a button splits the run", {A{1, 1}, A{2, 2}, B{1}, A{3, 3}, A{4, 4}}, {A{2, 2}, B{1}, A{4, 4}}, 2},
      {"keys, wheel, focus and reads in their order",
       {R{1, 0}, B{2}, B{3}, R{2, 0}, R{2, 0}, B{4}, B{5}, R{1, 1}},
       {R{1, 0}, B{2}, B{3}, R{4, 0}, B{4}, B{5}, R{1, 1}},
       1},
      {"relative and absolute never mix", {R{1, 1}, A{5, 5}, R{2, 2}, R{1, 1}}, {R{1, 1}, A{5, 5}, R{3, 3}}, 1},
      {"barriers alone", {B{1}, B{1}, B{2}}, {B{1}, B{1}, B{2}}, 0},
      {"nothing", {}, {}, 0},
  };
  for (const auto& f : faelle) {
    Zugsammelregel regel;
    regel.sammle();
    Folge aus;
    for (const auto& s : f.ein) {
      for (const auto& g : regel.schritt(s)) aus.push_back(g);
    }
    if (const auto rest = regel.gibFrei()) aus.push_back(*rest);
    EXPECT_EQ(aus, f.aus) << f.fall;
    EXPECT_EQ(regel.zusammengefasst(), f.zusammengefasst) << f.fall;
    EXPECT_FALSE(regel.sammelt()) << f.fall;
  }
}

TEST(Zugsammelregel, WithoutCollectingEveryStepGoesOutAtOnce) {
  Zugsammelregel regel;
  for (const Zugsammelregel::Schritt s : {Zugsammelregel::Schritt{A{1, 1}}, {A{2, 2}}, {R{1, 0}}, {R{1, 0}}, {B{1}}}) {
    EXPECT_EQ(regel.schritt(s), Folge{s});
  }
  EXPECT_FALSE(regel.gibFrei());
  // Released in the middle of a run: what waits goes out once, later moves at once.
  regel.sammle();
  EXPECT_TRUE(regel.schritt(A{3, 3}).empty());
  EXPECT_EQ(regel.gibFrei(), (Zugsammelregel::Schritt{A{3, 3}}));
  EXPECT_EQ(regel.schritt(A{4, 4}), (Folge{A{4, 4}}));
  EXPECT_EQ(regel.zusammengefasst(), 0);
}

// What local pointer use drops: only the write that still waits; collecting
// goes on and what went out before stays out.
TEST(Zugsammelregel, DroppingTakesTheWaitingWriteOnly) {
  Zugsammelregel regel;
  EXPECT_FALSE(regel.verwirf());
  regel.sammle();
  EXPECT_TRUE(regel.schritt(A{1, 1}).empty());
  EXPECT_EQ(regel.schritt(B{1}), (Folge{A{1, 1}, B{1}}));
  EXPECT_FALSE(regel.verwirf());  // nothing waits behind the button
  EXPECT_TRUE(regel.schritt(A{2, 2}).empty());
  EXPECT_TRUE(regel.wartet());
  EXPECT_TRUE(regel.verwirf());
  EXPECT_FALSE(regel.wartet());
  EXPECT_TRUE(regel.sammelt());
  EXPECT_TRUE(regel.schritt(A{3, 3}).empty());
  EXPECT_EQ(regel.gibFrei(), (Zugsammelregel::Schritt{A{3, 3}}));
}

TEST(Zugsammelregel, MovesWaitWhenSeveralAreQueuedOrTheOldestIsLate) {
  const struct {
    std::size_t wartend;
    std::uint64_t alterNs;
    bool staut;
  } faelle[] = {
      {0, 0, false},          {1, 0, false},        {1, 900'000'000, false},  // one move has nothing to merge with
      {2, 0, false},          {2, 1'999'999, false}, {2, 2'000'000, true},
      {Zugsammelregel::mehrere, 0, true}, {500, 0, true},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(Zugsammelregel::staut(f.wartend, f.alterNs), f.staut) << f.wartend << " " << f.alterNs;
  }
}

}  // namespace
