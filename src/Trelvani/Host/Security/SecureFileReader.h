#pragma once
// Reads a small private file only when it is what it claims to be: a regular
// file, not a link, owned by this user, readable and writable by this user
// alone, and not larger than a limit. The file is opened first (a link is
// never followed) and the opened file itself is checked, so it cannot be
// swapped between the check and the read.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Trelvani {

struct SecureFileError : std::runtime_error {
  enum class Kind : std::uint8_t { notFound, isSymlink, wrongOwner, tooPermissive, tooLarge, wrongSize, unreadable };

  Kind kind;
  std::string path;
  std::uint64_t value = 0;     // owner id, mode bits or size
  std::uint64_t expected = 0;  // for wrongSize
  std::string reason;          // for unreadable

  SecureFileError(Kind kind, std::string path, std::uint64_t value = 0, std::uint64_t expected = 0,
                  std::string reason = {});
  static std::string describe(Kind kind, const std::string& path, std::uint64_t value, std::uint64_t expected,
                              const std::string& reason);
};

struct SecureFileReader {
  static constexpr std::size_t maxBytes = 262144;
  static std::vector<std::uint8_t> read(const std::string& path, std::size_t limit = maxBytes);
};

}  // namespace Trelvani
