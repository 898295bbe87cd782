#pragma once
// Standard Base64 (RFC 4648, with padding), the JSON form of byte strings.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Trelvani::Base64 {

std::string encode(std::span<const std::uint8_t> bytes);
// Strict: the standard alphabet, length a multiple of 4, padding only at the
// end. Anything else gives nothing.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace Trelvani::Base64
