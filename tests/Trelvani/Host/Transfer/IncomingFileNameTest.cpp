/*
 * Checks how a file name offered by a peer is judged, normalised and numbered when it collides.
 * The static check returns the first rule a name breaks, or nothing when it is acceptable;
 * sanitizedName composes the characters, applies the rules and throws the rejection as an error.
 * collisionName works on its arguments alone and must keep its result within the same 255 bytes.
 */
#include <gtest/gtest.h>

#include "Trelvani/Host/Transfer/IncomingFileNameSanitizer.h"

using namespace Trelvani;
using R = IncomingFileNameRejection;
using S = IncomingFileNameSanitizer;

TEST(IncomingFileNameSanitizer, Rejections) {
  struct Case {
    std::string name;
    std::optional<R> rejection;
  };
  // Several names break more than one rule, and the row fixes which one is reported: "../x" is
  // traversal, not separator or leading dot, and the name with both a bidi and a control character
  // is bidi. Reserved device names count in any case and with an extension, but "console" merely
  // begins like one.
  const Case cases[] = {
      {"", R::empty},
      {"a\x07z", R::control},
      {"a\u0085z", R::control},
      {"a\u202Ez\x07", R::bidi},
      {"a\u200Bz", R::invisible},
      {"/etc/x", R::absolute},
      {"../x", R::traversal},
      {"a/../b", R::traversal},
      {"a/b", R::separator},
      {"C:foo", R::colon},
      {".", R::dotName},
      {"..", R::dotName},
      {".profile", R::leadingDot},
      {std::string(255, 'a'), std::nullopt},
      {std::string(256, 'a'), R::tooLong},
      {"..\\..\\Windows\\evil.dll", R::leadingDot},
      {"a\\b.txt", R::backslash},
      {"CON", R::reserved},
      {"nul.txt", R::reserved},
      {"Com7.log", R::reserved},
      {"console.txt", std::nullopt},
      {"notes.", R::trailing},
      {"notes ", R::trailing},
      {"Bericht (2).pdf", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(S::rejection(c.name), c.rejection) << c.name;
  EXPECT_EQ(incomingFileNameRejection("leading_dot"), R::leadingDot);
  EXPECT_EQ(rawValue(R::dotName), "dot_name");
}

TEST(IncomingFileNameSanitizer, NormalisesToComposedForm) {
  const S s;
  EXPECT_EQ(s.sanitizedName("Cafe\u0301.txt"), "Caf\u00E9.txt");
  // 255 bytes only once composed: accepted.
  std::string decomposed = std::string(251, 'a') + "e\u0301";  // 251 + 3 bytes; composed 251 + 2
  // Now 256 bytes as written and 255 once composed, so measuring before composing would refuse it.
  decomposed += "bb";
  EXPECT_EQ(s.sanitizedName(decomposed).size(), 255u);
  try {
    s.sanitizedName("../x");
    FAIL();
  } catch (const IncomingFileNameError& e) {
    EXPECT_EQ(e.rejection, R::traversal);
  }
}

TEST(IncomingFileNameSanitizer, CollisionNames) {
  EXPECT_EQ(S::collisionName("notes.txt", 0), "notes.txt");
  EXPECT_EQ(S::collisionName("notes.txt", 1), "notes.txt");
  EXPECT_EQ(S::collisionName("notes.txt", 2), "notes (2).txt");
  EXPECT_EQ(S::collisionName("notes.txt", 3), "notes (3).txt");
  // A number already in the name is counted on from: 4 with attempt 2 gives 5. A (0) is not taken
  // as such a number and gets a second suffix.
  EXPECT_EQ(S::collisionName("photo (4).jpg", 2), "photo (5).jpg");
  EXPECT_EQ(S::collisionName("report (0)", 2), "report (0) (2)");
  EXPECT_EQ(S::collisionName("README", 2), "README (2)");
  EXPECT_EQ(S::collisionName("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(S::collisionName(".bashrc", 2), ".bashrc (2)");
  const std::string longName = std::string(251, 'x') + ".txt";
  // The name already fills 255 bytes, so the four bytes of " (2)" have to come out of the stem,
  // not the extension.
  const std::string c = S::collisionName(longName, 2);
  EXPECT_LE(c.size(), 255u);
  EXPECT_TRUE(c.ends_with(" (2).txt"));
  // An extension too long to keep never yields a name over 255 bytes.
  const std::string hugeExtension = "a." + std::string(300, 'e');
  EXPECT_LE(S::collisionName(hugeExtension, 2).size(), 255u);
  EXPECT_TRUE(S::collisionName(hugeExtension, 2).ends_with(" (2)"));
  // Whole characters only.
  const std::string umlauts = std::string(249, 'x') + "\u00E4\u00E4.txt";
  // " (2).txt" takes 8 of the 255 bytes and leaves 247 for the stem, so both umlauts and two of
  // the x are cut.
  const std::string cut = S::collisionName(umlauts, 2);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut, std::string(247, 'x') + " (2).txt");
}
