/*
 * Two sets of pure functions for the clipboard are pinned here by their results. The first looks
 * at the formats on offer and decides whether their text may be taken, or why not; the second
 * converts between internal text with plain line feeds and null-terminated UTF-16 units with CR
 * LF. Neither needs a real clipboard, since formats and units are passed in as plain data.
 */
#include <gtest/gtest.h>

#include "TrelvaniWindowsRegeln/Zwischenablage/Ablageformate.h"
#include "TrelvaniWindowsRegeln/Zwischenablage/Ablagetext.h"

namespace F = TrelvaniWindowsRegeln::Ablageformate;
namespace T = TrelvaniWindowsRegeln::Ablagetext;
using F::Format;
using F::Urteil;

TEST(Ablageformate, Verdict) {
  const Format unicode{F::Standard::unicodeText, {}, {}};
  // Registered formats get their number at run time (0xC000 to 0xFFFF), so the verdict has to rest
  // on the name; 0xC123 is an arbitrary one.
  const auto benannt = [](std::string name, std::optional<std::uint32_t> wert = {}) {
    return Format{0xC123, std::move(name), wert};
  };
  struct Fall {
    std::vector<Format> formate;
    Urteil erwartet;
  };
  // The rows fix the precedence: a marker beats the text beside it, files beat text, and text
  // beats an image. A history marker withholds the text unless its value is 1, so a value that is
  // absent counts like 0.
  const std::vector<Fall> faelle = {
      {{}, {Urteil::Leer{}}},
      {{unicode, benannt("Trelvani.Zwischenablage.Eigen")}, {Urteil::Eigen{}}},
      {{unicode, benannt("TRELVANI.ZWISCHENABLAGE.EIGEN")}, {Urteil::Eigen{}}},
      {{unicode}, {Urteil::Text{}}},
      {{unicode, benannt("ExcludeClipboardContentFromMonitorProcessing")}, {Urteil::Vertraulich{"exclude"}}},
      {{unicode, benannt("Clipboard Viewer Ignore")}, {Urteil::Vertraulich{"viewer-ignore"}}},
      {{unicode, benannt("CanIncludeInClipboardHistory", 0)}, {Urteil::Vertraulich{"no-history"}}},
      {{unicode, benannt("CanIncludeInClipboardHistory", 1)}, {Urteil::Text{}}},
      {{unicode, benannt("CanIncludeInClipboardHistory")}, {Urteil::Vertraulich{"no-history"}}},
      {{unicode, benannt("CanUploadToCloudClipboard", 2)}, {Urteil::Vertraulich{"no-cloud"}}},
      {{Format{F::Standard::dateien, {}, {}}, unicode}, {Urteil::OhneText{"files"}}},
      {{Format{F::Standard::dib, {}, {}}, unicode}, {Urteil::Text{}}},
      {{Format{F::Standard::dib, {}, {}}}, {Urteil::OhneText{"image"}}},
      {{benannt("PNG")}, {Urteil::OhneText{"image"}}},
      {{Format{0xC200, {}, {}}}, {Urteil::OhneText{"other"}}},
  };
  for (std::size_t i = 0; i < faelle.size(); ++i) EXPECT_EQ(F::urteil(faelle[i].formate), faelle[i].erwartet) << i;
  // The limit itself is still allowed; one more is too large.
  EXPECT_TRUE(F::sicherZuGross(262145, 262144));
  EXPECT_FALSE(F::sicherZuGross(262144, 262144));
}

TEST(Ablagetext, LineEndsAndUnits) {
  using namespace std::string_literals;
  // Only the pair CR LF is folded; a lone CR stays, even at the end.
  EXPECT_EQ(T::vomSystem("a\r\nb\rc\r"), "a\nb\rc\r");
  EXPECT_EQ(T::vomSystem("a\0b"s), "a");
  EXPECT_EQ(T::fuerWindows("a\nb\r\nc"), "a\r\nb\r\nc");
  EXPECT_EQ(T::fuerWindows("\n"), "\r\n");
  EXPECT_EQ(T::fuerWindows("a\0b"s), "ab");
  // Nulls go before the line ends are matched. In the other order CR and LF would not be seen as a
  // pair and the result would hold a second CR.
  EXPECT_EQ(T::fuerWindows("\r\0\n"s), "\r\n");
  EXPECT_EQ(T::einheitenMitNull("x\n"), (std::vector<std::uint16_t>{0x78, 0x0D, 0x0A, 0x00}));
  EXPECT_EQ(T::einheitenMitNull(""), (std::vector<std::uint16_t>{0x00}));
  // A scalar beyond the basic plane round-trips through a surrogate pair.
  const std::string emoji = "\xF0\x9F\x98\x80";
  EXPECT_EQ(T::bisNull(T::einheitenMitNull(emoji)), emoji);
  const std::vector<std::uint16_t> mitNull = {0x61, 0x00, 0x62};
  EXPECT_EQ(T::bisNull(mitNull), "a");
  EXPECT_EQ(T::bisNull({}), "");
  const std::vector<std::uint16_t> einsam = {0xD800, 0x61};
  // A lone surrogate becomes U+FFFD and reading goes on. The literal is split because "a" would
  // otherwise be read as part of the hex escape.
  EXPECT_EQ(T::bisNull(einsam), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(T::pruefsumme(""), 0xcbf29ce484222325ull);
}
