/*
 * Makes random UUIDs and converts them between 16 bytes and the dashed text form.
 */
#include "Trelvani/Domain/UUID.h"

#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

UUID UUID::random() {
  Bytes b = Crypto::randomArray<16>();
  // The high four bits hold the version, 4: 0xAB becomes 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // The top two bits hold the variant, binary 10: 0xFF becomes 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return UUID(b);
}

std::optional<UUID> UUID::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Bytes b{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = -1, lo = -1;
    auto val = [](char c) {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    hi = val(text[i]);
    // Reading i + 1 stays in range: with the dashes skipped, the last pair starts at 34. The 32
    // digits fill exactly 16 bytes.
    lo = val(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    b[k++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return UUID(b);
}

std::string UUID::text() const {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += digits[bytes_[i] >> 4];
    s += digits[bytes_[i] & 0x0F];
  }
  return s;
}

}  // namespace Trelvani
