#pragma once
// UTF-8 is the program's text; wide text (UTF-16 on Windows) only at the
// platform boundary.
#include <filesystem>
#include <string>
#include <string_view>

namespace Trelvani::Text {

// Invalid sequences become U+FFFD.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

bool isValidUtf8(std::string_view text);
// The longest prefix of at most `maxBytes` bytes that does not split a
// UTF-8 character.
std::string_view prefixAtBoundary(std::string_view text, std::size_t maxBytes);

std::filesystem::path path(std::string_view utf8);
std::string pathText(const std::filesystem::path& path);

}  // namespace Trelvani::Text
