#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport/TempDir.h"
#include "Trelvani/Text/Utf8.h"

using namespace Trelvani;

// Wide text is UTF-16 on Windows (a character beyond the BMP takes two units)
// and UTF-32 on Linux; the round trip is the same on both.
TEST(Utf8, WideRoundTripAcrossBothWidths) {
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";  // "Grüße 😀"
  const std::wstring w = Text::wide(text);
  EXPECT_EQ(w.size(), sizeof(wchar_t) == 2 ? 8u : 7u);
  EXPECT_EQ(Text::utf8(w), text);
  EXPECT_EQ(Text::wide("a\xFF" "b"), std::wstring(L"a\xFFFD" L"b"));
}

// File names are UTF-8 inside the program, whatever the system's code page.
TEST(Utf8, PathsCarryUtf8NamesToTheFileSystemAndBack) {
  TestSupport::TempDir dir;
  const std::string name = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.log";
  const auto file = Text::path(dir.path()) / Text::path(name);
  std::ofstream(file) << "x";
  ASSERT_TRUE(std::filesystem::exists(file));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Text::path(dir.path())))
    names.push_back(Text::pathText(entry.path().filename()));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], name);
}
