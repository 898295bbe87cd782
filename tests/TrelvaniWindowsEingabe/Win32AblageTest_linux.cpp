#include "TrelvaniWindowsEingabe/Ablage/Win32Ablage.h"

#include <gtest/gtest.h>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

namespace A = TrelvaniWindowsEingabe::Win32Ablage;
using A::Lage;
namespace Steuerung = Win32Ersatz::Steuerung;

class Ablage : public testing::Test {
 protected:
  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path()};
};

TEST_F(Ablage, ReadingJudgesAndHonoursTheLimit) {
  struct Fall {
    std::string text;
    std::vector<std::string> zusatz;
    std::int64_t grenze;
    Lage erwartet;
  };
  const std::vector<Fall> faelle = {
      {"a\r\nb", {}, 16, {Lage::Text{"a\nb"}}},
      {"", {}, 16, {Lage::Leer{}}},
      {std::string(8, 'x'), {}, 8, {Lage::Text{std::string(8, 'x')}}},
      {std::string(9, 'x'), {}, 8, {Lage::ZuGross{9}}},
      {"geheim", {"ExcludeClipboardContentFromMonitorProcessing"}, 16, {Lage::Vertraulich{"exclude"}}},
      {"eigen", {"trelvani.zwischenablage.eigen"}, 16, {Lage::Eigen{}}},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    Steuerung::fremdeAblage(faelle[i].text, faelle[i].zusatz);
    EXPECT_EQ(A::lies(nullptr, faelle[i].grenze, true).lage, faelle[i].erwartet) << i;
  }
  // Without counting the marker the content is judged as what it is.
  const auto ohneMarke = A::lies(nullptr, 16, false);
  EXPECT_EQ(ohneMarke.lage, (Lage{Lage::Text{"eigen"}}));
  EXPECT_TRUE(ohneMarke.eigeneMarke);
}

TEST_F(Ablage, WritingPutsTextAndMarkerOrLeavesNoHalfWrite) {
  A::schreibe("x\ny", nullptr, {{"Trelvani.Zwischenablage.Eigen", std::nullopt}});
  EXPECT_EQ(Steuerung::ablagetext(), "x\r\ny");
  EXPECT_TRUE(Steuerung::ablageHat("Trelvani.Zwischenablage.Eigen"));

  // A failed write leaves an empty clipboard, not the old content or half a write.
  Steuerung::scheitere("GlobalAlloc", 8);
  try {
    A::schreibe("neu", nullptr, {});
    ADD_FAILURE() << "the write did not fail";
  } catch (const A::Fehler& f) {
    EXPECT_EQ(f, A::Fehler("GlobalAlloc", 8));
    EXPECT_STREQ(f.what(), "GlobalAlloc fehler=8");
  }
  EXPECT_EQ(Steuerung::ablagetext(), std::nullopt);
  EXPECT_FALSE(Steuerung::ablageHat("Trelvani.Zwischenablage.Eigen"));

  Steuerung::keineFehler();
  Steuerung::sperreAblage(true);
  try {
    A::schreibe("gesperrt", nullptr, {});
    ADD_FAILURE() << "a locked clipboard was written";
  } catch (const A::Fehler& f) {
    EXPECT_EQ(f, A::Fehler("OpenClipboard", 5));
  }
  Steuerung::sperreAblage(false);
}

}  // namespace
