// The secure file reader on Windows, which has no owner and mode bits to
// judge a file by: every path is refused as unreadable, whether it names a
// private file, a folder or nothing at all. (The checks of a platform with
// owners and mode bits are in SecureFileReader_linux.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport/TempDir.h"
#include "Trelvani/Host/Security/SecureFileReader.h"
#include "Trelvani/Text/Utf8.h"

namespace {

using Trelvani::SecureFileError;
using Trelvani::SecureFileReader;

TEST(SecureFileReaderWindows, RefusesEveryPathAsNotSupported) {
#if !defined(_WIN32)
  GTEST_SKIP() << "the Windows branch";
#else
  TestSupport::TempDir dir;
  const std::string datei = dir.path() + "/schl\xC3\xBCssel.json";
  std::ofstream(Trelvani::Text::path(datei), std::ios::binary) << "{}";
  ASSERT_TRUE(std::filesystem::exists(Trelvani::Text::path(datei)));
  for (const std::string& pfad : {datei, dir.path(), dir.path() + "/fehlt", std::string()}) {
    for (const std::size_t grenze : {SecureFileReader::maxBytes, std::size_t{0}}) {
      try {
        SecureFileReader::read(pfad, grenze);
        ADD_FAILURE() << pfad << " was read";
      } catch (const SecureFileError& e) {
        EXPECT_EQ(e.kind, SecureFileError::Kind::unreadable) << pfad;
        EXPECT_EQ(e.path, pfad);
        EXPECT_EQ(e.reason, "not supported on Windows");
        EXPECT_EQ(std::string(e.what()), pfad + ": not supported on Windows");
      }
    }
  }
#endif
}

}  // namespace
