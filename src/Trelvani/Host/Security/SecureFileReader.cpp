/*
 * Opens the path once and runs its checks on the descriptor it got. On POSIX systems, read goes
 * from open through type, owner, mode and size checks to a loop that fills a buffer of the size
 * fstat reported, and a failed step throws SecureFileError. That error builds its message through
 * describe from the kind and the numbers passed along. The Windows build reads nothing and throws
 * for every path.
 */
#include "Trelvani/Host/Security/SecureFileReader.h"

#include <cstdio>

#if !defined(_WIN32)
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#endif

namespace Trelvani {

// The base class is initialised before the members, so describe still sees path and reason whole;
// they are moved from only afterwards.
SecureFileError::SecureFileError(Kind kind, std::string path, std::uint64_t value, std::uint64_t expected,
                                 std::string reason)
    : std::runtime_error(describe(kind, path, value, expected, reason)),
      kind(kind),
      path(std::move(path)),
      value(value),
      expected(expected),
      reason(std::move(reason)) {}

std::string SecureFileError::describe(Kind kind, const std::string& path, std::uint64_t value, std::uint64_t expected,
                                      const std::string& reason) {
  switch (kind) {
    case Kind::notFound: return path + ": not found";
    case Kind::isSymlink: return path + ": is a symlink, refusing";
    case Kind::wrongOwner: return path + ": owned by uid " + std::to_string(value) + ", not by us";
    case Kind::tooPermissive: {
      char mode[16];
      // Octal with at least three digits: mode 0644 prints as 644, and a setuid 04755 as 4755.
      std::snprintf(mode, sizeof mode, "%03llo", static_cast<unsigned long long>(value));
      return path + ": mode " + mode + ", must be 0600";
    }
    case Kind::tooLarge: return path + ": " + std::to_string(value) + " bytes exceeds limit";
    case Kind::wrongSize:
      return path + ": expected " + std::to_string(expected) + " bytes, got " + std::to_string(value);
    case Kind::unreadable: return path + ": " + reason;
  }
  return path;
}

#if defined(_WIN32)

std::vector<std::uint8_t> SecureFileReader::read(const std::string& path, std::size_t) {
  throw SecureFileError(SecureFileError::Kind::unreadable, path, 0, 0, "not supported on Windows");
}

#else

namespace {
// Closes the descriptor on every way out of read, including the throws; a failed open leaves a
// negative fd, which is skipped.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

std::vector<std::uint8_t> SecureFileReader::read(const std::string& path, std::size_t limit) {
  using K = SecureFileError::Kind;
  // No following of links, no blocking on a pipe or device.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    // Saved at once, because building the error strings may change errno.
    const int error = errno;
    if (error == ENOENT) throw SecureFileError(K::notFound, path);
    if (error == ELOOP) throw SecureFileError(K::isSymlink, path);
    throw SecureFileError(K::unreadable, path, 0, 0, std::strerror(error));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) throw SecureFileError(K::unreadable, path, 0, 0, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw SecureFileError(K::unreadable, path, 0, 0, "not a regular file");
  if (st.st_uid != ::geteuid()) throw SecureFileError(K::wrongOwner, path, st.st_uid);
  const std::uint64_t mode = st.st_mode & 07777;
  // Any group or other bit refuses the file: 0640 & 077 is 040, while 0600 and 0400 give 0 and
  // pass.
  if (mode & 077) throw SecureFileError(K::tooPermissive, path, mode);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) throw SecureFileError(K::tooLarge, path, size);
  // Allocated only after the limit check, so limit also bounds the memory used.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SecureFileError(K::unreadable, path, 0, 0, std::strerror(errno));
    }
    // End of file before the expected size; the size comparison below reports it.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that grew after the size was taken is read one byte further to tell.
  std::uint8_t extra;
  const bool more = got == bytes.size() && ::read(file.fd, &extra, 1) > 0;
  if (got != size || more) throw SecureFileError(K::wrongSize, path, got + (more ? 1 : 0), size);
  return bytes;
}

#endif

}  // namespace Trelvani
