#pragma once
// Clipboard text between the Windows form (CR LF line ends, NUL-terminated
// UTF-16) and the host's form (LF line ends, no NUL). Texts are UTF-8.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace TrelvaniWindowsRegeln::Ablagetext {

// Ends at the first NUL; CR LF becomes LF; a lone CR stays.
std::string vomSystem(const std::string& text);
// Drops NULs; an LF without a CR before it gets one.
std::string fuerWindows(const std::string& text);
// The units up to the first 0; invalid units become U+FFFD.
std::string bisNull(std::span<const std::uint16_t> einheiten);
// The exact content of a CF_UNICODETEXT block for the text.
std::vector<std::uint16_t> einheitenMitNull(const std::string& text);
// 64-bit FNV-1a over the UTF-8 bytes.
std::uint64_t pruefsumme(const std::string& text);

}  // namespace TrelvaniWindowsRegeln::Ablagetext
