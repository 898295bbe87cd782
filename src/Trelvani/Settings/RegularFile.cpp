/*
 * Opens a file, checks by its handle that it is a disk file within the limit, and reads it to the
 * end in chunks. Outcomes are returned as variant alternatives, with the system's code where a
 * call failed.
 */
#include "Trelvani/Settings/RegularFile.h"

#include <Win32.h>

#include <string>

#include "Trelvani/Text/Utf8.h"

namespace Trelvani::RegularFile {

Result read(const std::filesystem::path& path, std::uint64_t limit) {
  const std::wstring name = Text::wide(Text::pathText(path));
  // Sharing everything: the reader never stands in the way of a writer's
  // rename or of another reader.
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Taken at once, since later system calls can overwrite it.
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Missing{};
    std::error_code ec;
    // CreateFileW without backup semantics fails on a folder, so folders are recognised here and
    // not by the handle's type.
    if (std::filesystem::is_directory(path, ec)) return NotRegular{};
    return Failed{static_cast<std::uint32_t>(code)};
  }
  Result result = Failed{};
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result = NotRegular{};
  } else if (!GetFileSizeEx(file, &size)) {
    result = Failed{static_cast<std::uint32_t>(GetLastError())};
  } else if (size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > limit) {
    result = Failed{0};
  } else {
    Content bytes;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    std::uint8_t chunk[16384];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, chunk, static_cast<DWORD>(sizeof chunk), &got, nullptr)) {
        result = Failed{static_cast<std::uint32_t>(GetLastError())};
        break;
      }
      // A successful read of zero bytes marks the end of the file.
      if (got == 0) {
        result = std::move(bytes);
        break;
      }
      // Writers may share the file, so it can grow after its size was taken; that size serves only
      // for the first check and the reservation.
      if (bytes.size() + got > limit) {
        result = Failed{0};
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
  }
  // The branches above set result instead of returning, so that the handle is closed here.
  CloseHandle(file);
  return result;
}

}  // namespace Trelvani::RegularFile
