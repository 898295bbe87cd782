#pragma once
// Reading a whole file that must be a plain file: the open never waits (a
// named pipe or a device in its place would hold the start for good) and
// anything but a plain file is refused before a byte is read.
#include <cstdint>
#include <filesystem>
#include <variant>
#include <vector>

namespace Trelvani::RegularFile {

struct Missing {};
struct NotRegular {};       // a pipe, a device, a folder
struct Failed {
  std::uint32_t code = 0;  // the system's error code
};
using Content = std::vector<std::uint8_t>;
using Result = std::variant<Content, Missing, NotRegular, Failed>;

// Files larger than `limit` bytes fail (code 0).
Result read(const std::filesystem::path& path, std::uint64_t limit = std::uint64_t{64} << 20);

}  // namespace Trelvani::RegularFile
