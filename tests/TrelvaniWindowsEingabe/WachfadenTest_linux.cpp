// The shared life cycle of the watch threads over the stand-in: a body that
// reports ready runs its loop until stopped, a reported set-up failure or a
// thread that cannot be made ends the start with that step, and the owner
// hears each end exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniWindowsEingabe/Faden/Wachfaden.h"
#include "TrelvaniWindowsEingabe/Fuehrung/Startfehler.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using namespace TrelvaniWindowsEingabe;
namespace St = Win32Ersatz::Steuerung;

class WachfadenTest : public testing::Test {
 protected:
  void SetUp() override { St::keineFehler(); }
  void TearDown() override { St::keineFehler(); }

  std::atomic<int> enden{0};
  Wachfaden faden{"Probewache", [this] { ++enden; }};
};

TEST_F(WachfadenTest, RunsTheBodyOnANamedThreadUntilStopped) {
  std::atomic<bool> gepumpt{false};
  std::string name;
  const auto koerper = [&](Wachfaden::Start& start) {
    name = Trelvani::ThreadName::current();
    if (!start.bereit(std::nullopt)) return;
    Wachfenster::pumpeBisEnde();
    gepumpt = true;
  };
  EXPECT_TRUE(faden.stoppe());  // never started
  EXPECT_EQ(enden, 0);
  EXPECT_EQ(faden.starte(koerper), std::nullopt);
  EXPECT_TRUE(faden.laeuft());
  EXPECT_EQ(name, "Probewache");
  EXPECT_EQ(faden.starte([](Wachfaden::Start&) { FAIL() << "second body"; }), std::nullopt);
  EXPECT_TRUE(faden.stoppe());
  EXPECT_TRUE(gepumpt);
  EXPECT_FALSE(faden.laeuft());
  EXPECT_EQ(enden, 1);
  EXPECT_TRUE(faden.stoppe());
  EXPECT_EQ(enden, 1);

  // Started again after a stop.
  gepumpt = false;
  EXPECT_EQ(faden.starte(koerper), std::nullopt);
  EXPECT_TRUE(faden.stoppe());
  EXPECT_TRUE(gepumpt);
  EXPECT_EQ(enden, 2);
}

TEST_F(WachfadenTest, AFailedSetUpOrThreadEndsTheStartWithThatStep) {
  std::atomic<bool> weiter{false};
  const auto f = faden.starte([&](Wachfaden::Start& start) {
    weiter = start.bereit(Wachfenster::Fehlschlag{"SetWinEventHook 3", 8});
  });
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->was, "SetWinEventHook 3");
  EXPECT_EQ(f->code, 8u);
  EXPECT_FALSE(f->zeitUm);
  EXPECT_FALSE(weiter);
  EXPECT_FALSE(faden.laeuft());
  EXPECT_EQ(enden, 1);

  St::scheitere("CreateThread", 1450);
  bool gelaufen = false;
  const auto g = faden.starte([&](Wachfaden::Start& start) {
    gelaufen = true;
    start.bereit(std::nullopt);
  });
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->was, "CreateThread");
  EXPECT_EQ(g->code, 1450u);
  EXPECT_FALSE(gelaufen);
  EXPECT_FALSE(faden.laeuft());
  EXPECT_EQ(enden, 2);

  // The throwing form hands the same step over as the watch's own error.
  St::scheitere("CreateThread", 8);
  try {
    faden.starteOderWirf<Startfehler>([](Wachfaden::Start& start) { start.bereit(std::nullopt); },
                                      "Faden meldet sich nicht");
    ADD_FAILURE() << "started";
  } catch (const Startfehler& fehler) {
    EXPECT_EQ(fehler, Startfehler("CreateThread", 8));
  }
  EXPECT_EQ(enden, 3);
  EXPECT_NO_THROW(faden.starteOderWirf<Startfehler>(
      [](Wachfaden::Start& start) {
        if (start.bereit(std::nullopt)) Wachfenster::pumpeBisEnde();
      },
      "Faden meldet sich nicht"));
  EXPECT_TRUE(faden.stoppe());
  EXPECT_EQ(enden, 4);
}

}  // namespace
