/*
 * Runs the clipboard functions against a simulated clipboard that the tests fill, lock or make
 * fail. Reading turns the formats found into one verdict: text, empty, too large, confidential or
 * own. Writing replaces the whole content and reports a failure as an exception that names the
 * failed step and its error code. Each test sets up the clipboard first, calls the function and
 * then compares its result, or what the clipboard holds afterwards.
 */
#include "TrelvaniWindowsEingabe/Zwischenablage/Win32Ablage.h"

#include <Win32.h>
#include <gtest/gtest.h>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

namespace A = TrelvaniWindowsEingabe::Win32Ablage;
using A::Lage;
namespace Steuerung = Win32Ersatz::Steuerung;

// The folder is declared before the environment entry because the entry takes its path. Members
// are destroyed in reverse, so the folder outlives the entry that names it.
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
  // The limit is inclusive: 8 characters pass a limit of 8, while 9 are refused and reported with
  // their size. The own marker is spelled in lower case here and in mixed case when written, so
  // its name has to match regardless of case.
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
  // The marker is still reported when it plays no part in the verdict, so a caller can tell the
  // content's origin either way.
  EXPECT_TRUE(ohneMarke.eigeneMarke);
}

TEST_F(Ablage, WritingPutsTextAndMarkerOrLeavesNoHalfWrite) {
  A::schreibe("x\ny", nullptr, {{"Trelvani.Zwischenablage.Eigen", std::nullopt}});
  // Line ends are converted both ways: LF becomes CRLF when written, and CRLF becomes LF when
  // read.
  EXPECT_EQ(Steuerung::ablagetext(), "x\r\ny");
  EXPECT_TRUE(Steuerung::ablageHat("Trelvani.Zwischenablage.Eigen"));

  // A failed write leaves an empty clipboard, not the old content or half a write.
  Steuerung::scheitere("GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY);
  try {
    A::schreibe("neu", nullptr, {});
    ADD_FAILURE() << "the write did not fail";
  } catch (const A::Fehler& f) {
    EXPECT_EQ(f, A::Fehler("GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_STREQ(f.what(), "GlobalAlloc fehler=8");
  }
  EXPECT_EQ(Steuerung::ablagetext(), std::nullopt);
  EXPECT_FALSE(Steuerung::ablageHat("Trelvani.Zwischenablage.Eigen"));

  // The armed failure is cleared first, so that the next error can only come from the lock and
  // names the opening step.
  Steuerung::keineFehler();
  Steuerung::sperreAblage(true);
  try {
    A::schreibe("gesperrt", nullptr, {});
    ADD_FAILURE() << "a locked clipboard was written";
  } catch (const A::Fehler& f) {
    EXPECT_EQ(f, A::Fehler("OpenClipboard", ERROR_ACCESS_DENIED));
  }
  Steuerung::sperreAblage(false);
}

TEST_F(Ablage, PrivacyFormatsKeepTheTextBack) {
  struct Fall {
    std::vector<std::pair<std::string, std::uint32_t>> zusatz;
    Lage erwartet;
  };
  // For the two formats beginning with "Can" the value decides, not their presence: 0 keeps the
  // text back, while 1 in both lets it be read.
  const std::vector<Fall> faelle = {
      {{{"ExcludeClipboardContentFromMonitorProcessing", 1}}, {Lage::Vertraulich{"exclude"}}},
      {{{"Clipboard Viewer Ignore", 1}}, {Lage::Vertraulich{"viewer-ignore"}}},
      {{{"CanIncludeInClipboardHistory", 0}}, {Lage::Vertraulich{"no-history"}}},
      {{{"CanUploadToCloudClipboard", 0}}, {Lage::Vertraulich{"no-cloud"}}},
      {{{"CanIncludeInClipboardHistory", 1}, {"CanUploadToCloudClipboard", 1}}, {Lage::Text{"geheim"}}},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    Steuerung::fremdeAblageMitWerten("geheim", faelle[i].zusatz);
    EXPECT_EQ(A::lies(nullptr, 16, true).lage, faelle[i].erwartet) << i;
  }
}

TEST_F(Ablage, FormatListAndRawLineEnds) {
  Steuerung::fremdeAblageMitWerten("a\r\nb\nc\r\n", {{"CanIncludeInClipboardHistory", 7}});
  const auto liste = A::formatliste();
  ASSERT_TRUE(liste.has_value());
  ASSERT_EQ(liste->size(), 2u);
  EXPECT_EQ((*liste)[0].nummer, CF_UNICODETEXT);
  EXPECT_EQ((*liste)[1].name, "CanIncludeInClipboardHistory");
  // The value 7 is listed as found, yet it does not permit reading as 1 does.
  EXPECT_EQ((*liste)[1].wert, 7u);
  // Confidential content is no text to count.
  EXPECT_EQ(A::zeilenendenRoh(), std::nullopt);

  // The own marker is left out of the judgement.
  Steuerung::fremdeAblage("a\r\nb\nc\r\n", {"Trelvani.Zwischenablage.Eigen"});
  // Two CRLF and one bare LF, counted before any conversion.
  EXPECT_EQ(A::zeilenendenRoh(), (A::Zeilenenden{2, 1}));

  Steuerung::sperreAblage(true);
  // A clipboard that cannot be opened gives no list at all, while an emptied one gives a list
  // without entries.
  EXPECT_EQ(A::formatliste(), std::nullopt);
  EXPECT_EQ(A::zeilenendenRoh(), std::nullopt);
  Steuerung::sperreAblage(false);
}

TEST_F(Ablage, FormatOnlyAndEmptying) {
  Steuerung::fremdeAblage("alt");
  // Writing a format alone still removes the old text. The format carries the value 0, which the
  // read below judges as "no-cloud".
  A::schreibeNurFormat("CanUploadToCloudClipboard", nullptr);
  EXPECT_EQ(Steuerung::ablagetext(), std::nullopt);
  const auto liste = A::formatliste();
  ASSERT_TRUE(liste && liste->size() == 1u);
  EXPECT_EQ((*liste)[0].wert, 0u);
  EXPECT_EQ(A::lies(nullptr, 16, true).lage, (Lage{Lage::Vertraulich{"no-cloud"}}));

  A::leere(nullptr);
  EXPECT_EQ(A::formatliste(), std::vector<TrelvaniWindowsRegeln::Ablageformate::Format>{});
  EXPECT_EQ(A::lies(nullptr, 16, true).lage, (Lage{Lage::Leer{}}));

  Steuerung::scheitere("EmptyClipboard", ERROR_ACCESS_DENIED);
  EXPECT_THROW(A::leere(nullptr), A::Fehler);
  Steuerung::scheitere("SetClipboardData", ERROR_CLIPBOARD_NOT_OPEN);
  try {
    A::schreibeNurFormat("X", nullptr);
    ADD_FAILURE() << "written";
  } catch (const A::Fehler& f) {
    // The step name includes the format, so a failure among several formats can be told apart.
    EXPECT_EQ(f, A::Fehler("SetClipboardData X", ERROR_CLIPBOARD_NOT_OPEN));
  }
}

TEST_F(Ablage, HelperWindowIsMessageOnly) {
  {
    const auto fenster = A::hilfsfenster();
    ASSERT_TRUE(fenster);
    EXPECT_NE(fenster.griff(), nullptr);
    // The 0 is the error code for success. The clipboard is then open and has to be closed here,
    // before the window goes at the end of the block.
    EXPECT_EQ(A::oeffne(fenster.griff()), 0u);
    CloseClipboard();
  }
  Steuerung::scheitere("CreateWindowExW", ERROR_NOT_ENOUGH_MEMORY);
  // A failed creation gives an object that tests false instead of an exception.
  EXPECT_FALSE(A::hilfsfenster());
}

}  // namespace
