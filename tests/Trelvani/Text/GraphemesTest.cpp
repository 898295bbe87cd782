#include <gtest/gtest.h>

#include "Trelvani/Text/Graphemes.h"

using namespace Trelvani::Text;

TEST(Graphemes, CompositionAndWholeCharacters) {
  EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(nfc("plain"), "plain");
  // e + combining acute is one character of three bytes.
  const std::string s = "ae\xCC\x81z";
  EXPECT_EQ(characterCount(s), 3u);
  EXPECT_EQ(characterPrefix(s, 2), "ae\xCC\x81");
  EXPECT_EQ(characterPrefix(s, 9), s);
  EXPECT_EQ(characterPrefixWithinBytes(s, 3), "a");
  EXPECT_EQ(characterPrefixWithinBytes(s, 4), "ae\xCC\x81");
  EXPECT_EQ(characterCount(""), 0u);
}
