// The chains of both input modes, built as the client builds them: what the
// front links hold back never reaches the logging sink or the steering.
#include "TrelvaniWindowsNetz/Prozess/Eingabekette.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

namespace {

using namespace std::chrono_literals;
using TrelvaniFuehrung::Eingabe;
namespace E = TrelvaniWindowsEingabe;
namespace R = TrelvaniWindowsRegeln;

// A device that injects nothing. It counts absolute pointer calls and single key steps, and drops
// buttons, wheel and relative effects on the position, which stays at 100, 100. In the log pass no
// chain holds it, so its counters are read only in the system pass.
class StillesGeraet : public E::WindowsGeraet {
 public:
  R::Pixel zeigerLesen() override { return {100, 100}; }
  void zeigerAbsolut(std::int64_t, std::int64_t) override { ++zeiger; }
  void mausknopf(const E::Mausbefehl&) override {}
  void rad(std::int32_t, std::int32_t) override {}
  void tasten(const std::vector<R::Eingabeschritt>& s) override { tastenschritte += static_cast<int>(s.size()); }
  int zeiger = 0, tastenschritte = 0;
};

TEST(Eingabekette, BothModesPutTheLockAndTheHeldRecordInFrontOfTheLoggingSink) {
  for (const bool system : {false, true}) {
    SCOPED_TRACE(system ? "sendinput" : "log");
    Trelvani::MainQueueTestDriver t;
    auto geraet = std::make_shared<StillesGeraet>();
    TrelvaniWindowsNetz::Eingabekette kette;
    if (system) {
      auto fuehrung = std::make_shared<E::WindowsEingabefuehrung>(
          geraet, R::WindowsDesktop{{{{0, 0, 1000, 800}, 96}}}, R::TastaturBauart::iso, R::KommandoZiel::strg, 65.0);
      kette = TrelvaniWindowsNetz::baueSystemkette(t.queue, {fuehrung, false, {}, {}, 2.0});
    } else {
      kette = TrelvaniWindowsNetz::baueProtokollkette(t.queue, {1920, 1080, 65, 2.0, {}});
    }
    auto& vorn = kette.eingang;
    // Everything below dereferences these three links, so a missing one ends the test here.
    ASSERT_TRUE(vorn.sperre && vorn.gehalten && kette.kopf);
    EXPECT_EQ(vorn.sperre->sperre().dauer, 2.0);
    vorn.kopf().fokusErhalten(TrelvaniFuehrung::Punkt{100, 100});
    // Taking the focus may itself place the pointer, so the baseline is read afterwards and only
    // later moves count against it.
    const int zeigerNachLandung = geraet->zeiger;

    // Once armed, the lock refuses the move but lets the key through. That is why the counters
    // hold a key entry and no move entry at all.
    vorn.sperre->sperre().schaerfe(t.clock.now());
    EXPECT_FALSE(vorn.kopf().spiele(Eingabe::Bewegung{5, 5}, 1));
    vorn.kopf().spiele(Eingabe::Taste{4, true, 0, std::nullopt}, 2);
    EXPECT_EQ(kette.kopf->zaehler(), (std::map<std::string, int>{{"key", 1}}));
    // Key 4 was pressed and not released, so the held record still lists it.
    EXPECT_EQ(vorn.gehalten->tasten(), std::set<std::uint16_t>{4});
    if (system) {
      EXPECT_EQ(geraet->zeiger, zeigerNachLandung);
      EXPECT_GT(geraet->tastenschritte, 0);
    }

    // Exactly the lock's 2.0 seconds: a move arriving at the very end of that time passes again.
    t.advance(2s);
    vorn.kopf().spiele(Eingabe::Bewegung{5, 5}, 3);
    EXPECT_EQ(kette.kopf->zaehler().at("move"), 1);
    if (system) {
      EXPECT_GT(geraet->zeiger, zeigerNachLandung);
    }
  }
}

}  // namespace
