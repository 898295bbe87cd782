// The keyboard layout model: cheapest strokes, sequences, dead strokes,
// letters and the fingerprint of the reverse table.
#include <gtest/gtest.h>

#include "TrelvaniFuehrung/Tastenbelegung.h"
#include "TrelvaniFuehrung/Zeichenart.h"

namespace {

using namespace TrelvaniFuehrung;

// Builds small layouts from rows of key code, modifier level, character and dead-key flag, and
// checks the reverse table that leads from a character to its strokes. The constructor also takes
// two-stroke sequences, the code of the third-level key, the decimal sign and the set of key codes
// that may be used. Modifier bit 1 is Shift and bit 2 the third level.
const EbenenModifier ohne{0}, umschalt{1}, dritte{2};

// The codes 1 to 248, so that the allowed set rules out no key used here.
std::set<std::uint16_t> alle() {
  std::set<std::uint16_t> s;
  for (std::uint16_t c = 1; c < 249; ++c) s.insert(c);
  return s;
}

// The expected result for a character that takes a single stroke.
std::vector<Anschlag> einer(std::uint16_t code, EbenenModifier m = {}) { return {{code, m}}; }

TEST(Tastenbelegung, CheapestStrokeWinsAndSingleStrokesBeatSequences) {
  const std::vector<TastenEbene> ebenen = {
      {12, dritte, "\\", false}, {12, umschalt, "\\", false},  // Shift costs less than the third level
      {40, ohne, "#", false},    {30, ohne, "#", false},       // same level: the lower code
      {26, ohne, "^", true},     {18, ohne, "e", false},       {30, ohne, "a", false},
      {82, ohne, "0", false},    {11, ohne, "0", false},       // keypad keys never enter
  };
  const std::vector<Tastenfolge> folgen = {
      {{26, ohne}, {30, ohne}, "a"},  // "a" has a single stroke already
      {{26, ohne}, {18, ohne}, "\xC3\xAA"},
  };
  const Tastenbelegung l("de", ebenen, folgen, 100, ",", alle());
  EXPECT_EQ(l.anschlaege("\\"), einer(12, umschalt));
  EXPECT_EQ(l.anschlaege("#"), einer(30));
  EXPECT_EQ(l.anschlaege("a"), einer(30));
  EXPECT_EQ(l.anschlaege("0"), einer(11));
  EXPECT_EQ(l.anschlaege("\xC3\xAA"), (std::vector<Anschlag>{{26, ohne}, {18, ohne}}));
  // The decomposed spelling finds the same entry.
  EXPECT_EQ(l.anschlaege("e\xCC\x82"), l.anschlaege("\xC3\xAA"));
  // "a" is missing from this list because its single stroke on 30 beat the sequence.
  EXPECT_EQ(l.zeichenUeberFolgen(), std::vector<std::string>{"\xC3\xAA"});
  EXPECT_TRUE(l.istTottaste({26, ohne}));
  // Deadness belongs to a key together with its level, not to the key alone.
  EXPECT_FALSE(l.istTottaste({26, umschalt}));
  EXPECT_EQ(l.dezimalzeichen(), ",");
}

// The first empty optional means there is no key that reaches the third level. The euro sign
// therefore cannot be typed and gets no entry, while the dead key on the same level is still
// remembered as dead.
TEST(Tastenbelegung, WithoutThirdLevelKeyThirdLevelRowsOnlyCountAsDead) {
  const std::vector<TastenEbene> ebenen = {{18, dritte, "\xE2\x82\xAC", false}, {13, dritte, "`", true}};
  const Tastenbelegung l("us", ebenen, {}, std::nullopt, std::nullopt, alle());
  EXPECT_FALSE(l.anschlaege("\xE2\x82\xAC"));
  EXPECT_TRUE(l.istTottaste({13, dritte}));
  EXPECT_EQ(l.zeichenzahl(), 0);
}

TEST(Tastenbelegung, UntransferableCharactersStayOut) {
  // In order: no text, a control character within text, DEL, the replacement character U+FFFD, the
  // private-use character U+E000 and a byte that is not valid UTF-8.
  const std::vector<std::string> raus = {"", "a\tb", "\x7F", "\xEF\xBF\xBD", "\xEE\x80\x80", "\xFF"};
  const std::vector<std::string> rein = {"\xC3\xA9", "\xE2\x82\xAC", " "};
  for (const auto& z : raus) EXPECT_FALSE(Tastenbelegung::uebertragbar(z)) << z;
  for (const auto& z : rein) EXPECT_TRUE(Tastenbelegung::uebertragbar(z)) << z;
}

// A key is a letter when its Shift level gives the upper case of its plain level and the two
// differ. The check reads the rows themselves, so it works even though the allowed set is empty
// here.
TEST(Tastenbelegung, LettersArePlainAndShiftCasePairs) {
  const std::vector<TastenEbene> ebenen = {
      {30, ohne, "a", false},        {30, umschalt, "A", false},       // letter
      {2, ohne, "1", false},         {2, umschalt, "!", false},        // not a letter
      {12, ohne, "\xC3\x9F", false}, {12, umschalt, "?", false},       // ß upper-cases to SS, not "?"
      {39, ohne, "\xC3\xB6", false}, {39, umschalt, "\xC3\x96", false},  // ö / Ö
      {40, ohne, "x", false},        {40, umschalt, "x", false},       // equal: not a letter
  };
  const Tastenbelegung l("de", ebenen, {}, 100, std::nullopt, {});
  EXPECT_EQ(l.buchstaben(), (std::set<std::uint16_t>{30, 39}));
  EXPECT_EQ(l.zeichenzahl(), 0);  // nothing allowed: empty reverse table
}

// Upper-casing may lengthen the text: one character becomes two. A mapping of one character to one
// character would miss this letter.
TEST(Tastenbelegung, SharpSUpperCasesToDoubleS) {
#if defined(_WIN32)
#endif
  const EbenenModifier ohne{0}, umschalt{1};
  const Tastenbelegung ss("ss", {{12, ohne, "\xC3\x9F", false}, {12, umschalt, "SS", false}}, {}, 100, std::nullopt,
                          {});
  EXPECT_TRUE(ss.istBuchstabe(12));
}

// Fixed values for an empty table, one row and two rows. They pin the exact calculation, so a
// change in how or in what order entries are fed in shows up here.
TEST(Tastenbelegung, FingerprintWorkedExamples) {
  const Tastenbelegung leer("x", {}, {}, std::nullopt, std::nullopt, alle());
  EXPECT_EQ(leer.fingerabdruck(), "cbf29ce484222325");
  const Tastenbelegung a("x", {{30, ohne, "a", false}}, {}, std::nullopt, std::nullopt, alle());
  EXPECT_EQ(a.fingerabdruck(), "2dc9cd30570c209b");
  const Tastenbelegung aA("x", {{30, ohne, "a", false}, {30, umschalt, "A", false}}, {}, std::nullopt, std::nullopt,
                          alle());
  EXPECT_EQ(aA.fingerabdruck(), "9b7c474502e53de6");
  EXPECT_EQ(EbenenModifier(3).kosten(), 3);
  // Bits above the lowest two add nothing to the cost, so 7 costs the same as 3.
  EXPECT_EQ(EbenenModifier(7).kosten(), 3);
}

}  // namespace
