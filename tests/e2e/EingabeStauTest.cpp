// The built client in the injecting mode on the stand-in with a SendInput
// that takes 1 ms a call, against the built host simulator streaming moves
// much faster than that with keys and clicks between them: the session holds,
// every key and click goes in once and in its place, and the pointer ends
// where the steering worked the moves out to be.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "SystemLauf.h"
#include "TestSupport/Programmlauf.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using TestSupport::feld;
using TestSupport::letzteZeile;
using namespace std::chrono_literals;
namespace S = Win32Ersatz::Steuerung;

class EingabeStau : public SystemLauf {
 protected:
  void SetUp() override {
    S::legeMaschineFest({{0, 0, 1920, 1080, 96, true}}, "00000409", true);
    clientUmgebung["TRELVANI_ERSATZ_EINSPIELDAUER"] = "1000";
  }
};

TEST_F(EingabeStau, SlowInjectionMergesMovesAndKeepsKeysClicksAndTheEndPosition) {
  auto c = client();
  gekoppelt(*c);
  const std::string befehle = pfad("probe-befehle.txt");
  auto halten = probe({"--halten=120", "--befehle=" + befehle});
  ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
  std::ofstream(befehle, std::ios::app) << "fokus-ruhig\n";
  ASSERT_TRUE(halten->zeigt("focus.acquired ", 10s)) << halten->fehler();
  ASSERT_TRUE(c->zeigt("cursor.land ", 10s)) << c->fehler();

  // Mac keys a s d f h g z x c v; each after a run of moves and before a click.
  const std::string tasten = "asdfhgzxcv";
  std::ostringstream strom;
  for (int runde = 0; runde < 10; ++runde) {
    for (int i = 0; i < 150; ++i) strom << "bewege 7 5\nbewege -7 -5\n";
    strom << "taste " << runde << "\n";
    for (int i = 0; i < 150; ++i) strom << "bewege -3 1\nbewege 3 -1\n";
    strom << "klick links\n";
  }
  std::ofstream(befehle, std::ios::app) << strom.str();

  // Every key and click went in; then the cursor stands where the steering
  // worked the moves out to be, one by one.
  const auto allesDrin = [&] {
    const auto s = S::eingabestandAusOrdner();
    return s && s->getippt.size() >= tasten.size();
  };
  EXPECT_TRUE(bald(allesDrin, 600)) << c->fehler() << halten->fehler();
  std::string gesundheit;
  const auto amZiel = [&] {
    std::ofstream(pfad("client-befehle.txt"), std::ios::app) << "status\n";
    std::this_thread::sleep_for(100ms);
    gesundheit = letzteZeile(c->fehler(), "client.health");
    const auto s = S::eingabestandAusOrdner();
    return s && feld(gesundheit, "pos") == std::to_string(s->x) + "," + std::to_string(s->y);
  };
  EXPECT_TRUE(bald(amZiel, 100)) << gesundheit;
  // How many writes were merged depends on the machine's pace; it is shown, not judged.
  RecordProperty("ptrMerged", feld(gesundheit, "ptrMerged"));
  // The connection lasted the whole stream (the one before it was the pairing's).
  const auto log = c->fehler();
  EXPECT_EQ(log.find("conn.down ", log.rfind("conn.up ")), std::string::npos) << log;

  const auto stand = S::eingabestandAusOrdner();
  ASSERT_TRUE(stand);
  EXPECT_EQ(stand->getippt, tasten);
  // Each key went in before the click that followed it on the wire, each click once.
  std::string folge;
  for (const auto& r : stand->saetze) {
    if (r.art == 1 && (r.flags & 0x2) == 0) folge += 'k';  // key down
    if (r.art == 0 && (r.flags & 0x2)) folge += 'b';       // left button down
    if (r.art == 0 && (r.flags & 0x4)) folge += 'u';       // left button up
  }
  std::string erwartet;
  for (int runde = 0; runde < 10; ++runde) erwartet += "kbu";
  EXPECT_EQ(folge, erwartet);
  std::ofstream(befehle, std::ios::app) << "ende\n";
  halten->warte(60s);
}

}  // namespace
