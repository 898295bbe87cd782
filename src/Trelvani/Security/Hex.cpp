/*
 * Turns bytes into lower-case hex and back. shortHex and fingerprintGroups only choose slices and
 * leave the digits to hexString; dataFromHexString first filters separators into a copy and then
 * decodes that copy in pairs.
 */
#include "Trelvani/Security/Hex.h"

#include <cstdint>

namespace Trelvani {
namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of a UTF-8 white-space character at `i` (Unicode White_Space), or 0.
std::size_t whiteSpaceAt(std::string_view t, std::size_t i) {
  const auto b = static_cast<unsigned char>(t[i]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  // Past the end this yields 0, which matches none of the bytes compared below, so a cut-off
  // sequence is not white space.
  auto at = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u; };
  // U+0085 and U+00A0.
  if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
  if (b == 0xE2 && at(1) == 0x80) {
    const auto c = at(2);
    if ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::string hexString(Crypto::ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

std::string shortHex(Crypto::ByteView bytes) { return hexString(bytes.first(std::min<std::size_t>(bytes.size(), 8))); }

std::string fingerprintGroups(Crypto::ByteView bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    if (i > 0) text += '-';
    // The last group may be shorter than 4 bytes, and subspan must not reach past the end.
    text += hexString(bytes.subspan(i, std::min<std::size_t>(4, bytes.size() - i)));
  }
  return text;
}

std::optional<Crypto::Bytes> dataFromHexString(std::string_view text) {
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    if (const auto n = whiteSpaceAt(text, i)) {
      i += n;
      continue;
    }
    // Separators vanish before pairing, so they may even split a byte: "a:b" gives the single byte
    // AB.
    if (text[i] != '-' && text[i] != ':') kept += text[i];
    ++i;
  }
  if (kept.size() % 2 != 0) return std::nullopt;
  Crypto::Bytes bytes;
  bytes.reserve(kept.size() / 2);
  for (std::size_t i = 0; i < kept.size(); i += 2) {
    const int hi = digitValue(kept[i]), lo = digitValue(kept[i + 1]);
    // Other characters, including bytes of non-ASCII text, were kept above and make the whole
    // parse fail here. For "4f" the digits 4 and 15 give 4 * 16 + 15 = 79.
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

}  // namespace Trelvani
