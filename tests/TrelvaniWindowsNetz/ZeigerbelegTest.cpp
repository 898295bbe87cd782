// The pointer proof over a recording next stage and a simulated pointer, on
// the manual clock: the grant and loss lines, the restore at shut-down.
#include "TrelvaniWindowsNetz/Prozess/Zeigerbeleg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "TestSupport/Protokollrekorder.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace {

namespace Protokoll = TrelvaniLeitung::Protokoll;
using TrelvaniFuehrung::Punkt;
using TrelvaniWindowsNetz::Zeigerbeleg;
using Pixel = Zeigerbeleg::Pixel;
using namespace std::chrono_literals;

// Answers each grant with 50,60 whatever point it is offered, or throws once scheitert is set, and
// keeps the reason of the last loss. The tests can thus tell what the proof adds from what it
// passes on.
class Naechste : public TrelvaniFuehrung::EingabeSenke {
 public:
  Punkt fokusErhalten(std::optional<Punkt>) override {
    if (scheitert) throw std::runtime_error("SendInput");
    return {50, 60};
  }
  bool spiele(const TrelvaniFuehrung::Eingabe&, std::uint64_t) override { return true; }
  void fokusVerloren(const std::string& grund) override { verloren = grund; }
  bool scheitert = false;
  std::string verloren;
};

// The proof reaches the pointer only through the functions in Zugriff. They capture this and read
// the fields below at call time, so a test changes a field between two calls to act as the system.
class Beleg : public testing::Test {
 protected:
  void SetUp() override {
    Zeigerbeleg::Zugriff z;
    z.verarbeiteHand = [this] { ++gelehrt; };
    z.position = [this] { return glaube; };
    // Doubling keeps points and pixels apart: the granted 50,60 becomes pixel 100,120, which is
    // not where the pointer starts.
    z.pixel = [](Punkt p) -> std::optional<Pixel> {
      return Pixel{static_cast<std::int32_t>(p.x * 2), static_cast<std::int32_t>(p.y * 2)};
    };
    z.zeigerGeschrieben = [this] { return geschrieben; };
    z.handZeiger = [this] { return hand; };
    z.zeigerLesen = [this] { return zeiger; };
    // Writes the same field that zeigerLesen reads, so a restore can be seen both in the line's
    // "after" and in the pointer itself.
    z.zeigerSetzen = [this](Pixel p) {
      zeiger = p;
      return true;
    };
    beleg = std::make_shared<Zeigerbeleg>(treiber.queue, naechste, z);
  }
  // The fields of every "cursor.proof" so far.
  std::vector<Protokoll::Felder> zeilen() const { return protokoll.zeilen("cursor.proof"); }

  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<Naechste> naechste = std::make_shared<Naechste>();
  std::shared_ptr<Zeigerbeleg> beleg;
  Punkt glaube{50, 60};
  // Empty stands for a pointer that cannot be read. The start shares x with the target 100,120 and
  // differs in y.
  std::optional<Pixel> zeiger = Pixel{100, 200};
  std::int64_t geschrieben = 0, hand = 0;
  int gelehrt = 0;
};

TEST_F(Beleg, GewaehrungUndVerlust) {
  EXPECT_EQ(beleg->fokusErhalten(std::nullopt), (Punkt{50, 60}));
  // Changed after the grant but before the delayed check: the writes go from 0 to 3, hence "moved"
  // is 3, while "before" still holds the 100,200 read during the grant.
  geschrieben = 3;
  zeiger = Pixel{100, 120};
  EXPECT_TRUE(zeilen().empty());  // checked a moment later
  treiber.advance(10ms);
  Protokoll::leeren();
  ASSERT_EQ(zeilen().size(), 1u);
  EXPECT_EQ(zeilen()[0], (Protokoll::Felder{{"at", "grant"},
                                          {"n", "1"},
                                          {"before", "100,200"},
                                          {"landed", "100,120"},
                                          {"landing", "0"},
                                          {"pos", "100,120"},
                                          {"want", "100,120"},
                                          {"hit", "1"},
                                          {"chain", "50.0,60.0"},
                                          {"moved", "3"}}));

  // Set before the loss and left alone until the check, so "written" is 5 but "moved", which
  // covers only the time since the loss, is 0.
  geschrieben = 5;
  hand = 2;
  zeiger = Pixel{101, 120};
  beleg->fokusVerloren("edge");
  EXPECT_EQ(naechste->verloren, "edge");
  treiber.advance(10ms);
  Protokoll::leeren();
  ASSERT_EQ(zeilen().size(), 2u);
  EXPECT_EQ(zeilen()[1].at("at"), "lost");
  EXPECT_EQ(zeilen()[1].at("n"), "1");
  EXPECT_EQ(zeilen()[1].at("written"), "5");
  EXPECT_EQ(zeilen()[1].at("hand"), "2");
  EXPECT_EQ(zeilen()[1].at("why"), "edge");
  EXPECT_EQ(zeilen()[1].at("hit"), "0");  // one pixel off
  EXPECT_EQ(zeilen()[1].at("moved"), "0");
}

// Without a grant the line carries the number 0, and the hand count runs from 0, so all 4 show.
TEST_F(Beleg, VerlustVorJederGewaehrung) {
  hand = 4;
  beleg->fokusVerloren("exit");
  treiber.advance(10ms);
  Protokoll::leeren();
  ASSERT_EQ(zeilen().size(), 1u);
  EXPECT_EQ(zeilen()[0].at("n"), "0");
  EXPECT_EQ(zeilen()[0].at("hand"), "4");
  beleg->stelleZurueck();  // no grant ever: nothing
  Protokoll::leeren();
  EXPECT_EQ(zeilen().size(), 1u);
}

TEST_F(Beleg, ZurueckstellenNurOhneLokaleMaus) {
  beleg->fokusErhalten(Punkt{1, 1});
  // Stands for a pointer moved since the grant. The restore must go back to the 100,200 read
  // before the grant.
  zeiger = Pixel{7, 7};
  beleg->stelleZurueck();
  Protokoll::leeren();
  ASSERT_FALSE(zeilen().empty());
  EXPECT_EQ(zeilen().back(), (Protokoll::Felder{{"at", "restore"}, {"done", "1"}, {"to", "100,200"}, {"after", "100,200"}}));
  EXPECT_EQ(zeiger, (Pixel{100, 200}));

  // The hand count was 0 at the grant. One movement since then is enough to leave the pointer
  // where it is, at 7,7, and to log the reason instead of a target.
  hand = 1;  // the local user moved the mouse
  zeiger = Pixel{7, 7};
  beleg->stelleZurueck();
  Protokoll::leeren();
  EXPECT_EQ(zeilen().back(), (Protokoll::Felder{{"at", "restore"}, {"done", "0"}, {"why", "local-hand"}, {"hand", "1"}}));
  EXPECT_EQ(zeiger, (Pixel{7, 7}));
}

TEST_F(Beleg, LesefehlerUndScheiterndeGewaehrung) {
  // With no reading, "before" and "pos" are written as a dash, and the check counts as a miss
  // rather than failing.
  zeiger.reset();
  beleg->fokusErhalten(std::nullopt);
  treiber.advance(10ms);
  Protokoll::leeren();
  ASSERT_EQ(zeilen().size(), 1u);
  EXPECT_EQ(zeilen()[0].at("before"), "-");
  EXPECT_EQ(zeilen()[0].at("pos"), "-");
  EXPECT_EQ(zeilen()[0].at("hit"), "0");
  // The first grant without a reading keeps no starting point; the next one does.
  zeiger = Pixel{3, 4};
  beleg->fokusErhalten(std::nullopt);
  naechste->scheitert = true;
  EXPECT_THROW(beleg->fokusErhalten(std::nullopt), std::runtime_error);
  treiber.advance(10ms);
  Protokoll::leeren();
  // One line from the unreadable grant and one from the grant at 3,4. The exception of the next
  // stage passes through to the caller, and no check is left behind for it.
  EXPECT_EQ(zeilen().size(), 2u);  // nothing for the failed grant
  // The failed grant uses up a number as well, so the count is 3 with only two lines.
  EXPECT_EQ(beleg->fokusNr(), 3);
  beleg->stelleZurueck();
  Protokoll::leeren();
  EXPECT_EQ(zeilen().back().at("to"), "3,4");
}

}  // namespace
