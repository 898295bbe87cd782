/*
 * Checks the secure file reader against real files in a temporary folder, on a system with owners
 * and mode bits. One helper creates a file with a given size and mode, the other turns the thrown
 * refusal into a value whose kind and text can be compared.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "TestSupport/TempDir.h"
#include "Trelvani/Host/Security/SecureFileReader.h"

using namespace Trelvani;
using K = SecureFileError::Kind;

namespace {

std::string write(const std::string& path, std::size_t size, mode_t mode) {
  // The stream is a temporary, closed at the end of this statement, so the content is written
  // before the mode changes. The mode is set separately because the umask applies to a newly
  // created file.
  std::ofstream(path, std::ios::binary) << std::string(size, 'k');
  ::chmod(path.c_str(), mode);
  return path;
}

std::optional<SecureFileError> refusal(const std::string& path, std::size_t limit = SecureFileReader::maxBytes) {
  try {
    SecureFileReader::read(path, limit);
    return std::nullopt;
  } catch (const SecureFileError& e) {
    return e;
  }
}

}  // namespace

TEST(SecureFileReader, ReadsOnlyPrivateRegularFilesWithinTheLimit) {
  TestSupport::TempDir dir;
  const std::string ok = write(dir.path() + "/ok", SecureFileReader::maxBytes, 0600);
  EXPECT_EQ(SecureFileReader::read(ok).size(), SecureFileReader::maxBytes);

  const auto big = refusal(write(dir.path() + "/big", SecureFileReader::maxBytes + 1, 0600));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->kind, K::tooLarge);
  EXPECT_EQ(std::string(big->what()), dir.path() + "/big: 262145 bytes exceeds limit");

  // One bit for group or others is enough for a refusal. 0007 gives the owner no access at all,
  // yet the mode has to be reported, not an unreadable file.
  for (auto [mode, digits] : {std::pair{0640, "640"}, std::pair{0644, "644"}, std::pair{0007, "007"}}) {
    const auto e = refusal(write(dir.path() + "/m" + digits, 4, static_cast<mode_t>(mode)));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, K::tooPermissive);
    EXPECT_EQ(std::string(e->what()), dir.path() + "/m" + digits + ": mode " + digits + ", must be 0600");
  }

  // The target is the file that was read above, so the link itself is the reason for the refusal.
  std::filesystem::create_symlink(ok, dir.path() + "/link");
  EXPECT_EQ(refusal(dir.path() + "/link")->kind, K::isSymlink);
  EXPECT_EQ(refusal(dir.path() + "/none")->kind, K::notFound);
  EXPECT_EQ(std::string(refusal(dir.path() + "/none")->what()), dir.path() + "/none: not found");
  ::mkfifo((dir.path() + "/pipe").c_str(), 0600);
  // No writer ever opens this pipe, so a plain blocking open for reading would hang the test.
  EXPECT_EQ(refusal(dir.path() + "/pipe")->kind, K::unreadable);
  EXPECT_EQ(refusal(dir.path())->kind, K::unreadable);
  // Another owner, where the test can make one.
  if (::geteuid() == 0) {
    const std::string foreign = write(dir.path() + "/foreign", 4, 0600);
    // Changing the owner can fail even for root, for instance in a restricted container; the check
    // is then left out.
    if (::chown(foreign.c_str(), 4242, 4242) == 0) {
      const auto e = refusal(foreign);
      EXPECT_EQ(e->kind, K::wrongOwner);
      EXPECT_EQ(std::string(e->what()), foreign + ": owned by uid 4242, not by us");
    }
  }
  EXPECT_EQ(SecureFileError::describe(K::wrongSize, "p", 3, 5, ""), "p: expected 5 bytes, got 3");
}
