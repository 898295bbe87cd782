/*
 * Builds DER by composition: most encoders prepare their content bytes and hand them to tlv, which
 * puts the tag and the octets from length in front. Nested structures come from passing finished
 * elements to sequence, set or the tagging functions, so the inner elements are encoded before the
 * outer ones. The OID constants hold content octets only and need oid around them to become
 * elements. They are filled while this file's statics are initialised, so static initialisers in
 * other files must not depend on them.
 */
#include "Trelvani/Security/DER.h"

#include <cstdio>

namespace Trelvani::DER {
namespace {

Bytes concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// X.690 8.19: the first two arcs in one sub-identifier, each in base 128.
Bytes encodeOID(std::initializer_list<std::uint64_t> arcs) {
  std::vector<std::uint64_t> a(arcs);
  // At least two arcs are needed, since both are read unchecked. 1.2 gives 1 * 40 + 2 = 42 (0x2A),
  // 2.5 gives 85 (0x55).
  std::vector<std::uint64_t> subs{a[0] * 40 + a[1]};
  subs.insert(subs.end(), a.begin() + 2, a.end());
  Bytes out;
  for (auto s : subs) {
    // The lowest seven bits come first and carry no high bit, which marks the end of the group;
    // the bytes put in front carry 0x80. 840 = 6 * 128 + 72 becomes 86 48, and an arc of 0 still
    // gets its one byte.
    Bytes group{static_cast<std::uint8_t>(s & 0x7F)};
    for (s >>= 7; s > 0; s >>= 7) group.insert(group.begin(), static_cast<std::uint8_t>(0x80 | (s & 0x7F)));
    out.insert(out.end(), group.begin(), group.end());
  }
  return out;
}

}  // namespace

Bytes length(std::size_t n) {
  if (n < 128) return {static_cast<std::uint8_t>(n)};
  Bytes be;
  for (auto v = n; v > 0; v >>= 8) be.insert(be.begin(), static_cast<std::uint8_t>(v & 0xFF));
  // The size is taken before the insertion, so it counts just the length bytes: 300 gives 82 01
  // 2C.
  be.insert(be.begin(), static_cast<std::uint8_t>(0x80 | be.size()));
  return be;
}

Bytes tlv(std::uint8_t tag, ByteView content) {
  Bytes out{tag};
  const auto len = length(content.size());
  out.insert(out.end(), len.begin(), len.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes sequence(const std::vector<Bytes>& parts) { return tlv(0x30, concat(parts)); }
Bytes set(const std::vector<Bytes>& parts) { return tlv(0x31, concat(parts)); }
Bytes octetString(ByteView bytes) { return tlv(0x04, bytes); }
Bytes oid(ByteView contentOctets) { return tlv(0x06, contentOctets); }
Bytes utf8String(std::string_view text) { return tlv(0x0C, Crypto::bytes(text)); }
Bytes boolean(bool flag) { return {0x01, 0x01, static_cast<std::uint8_t>(flag ? 0xFF : 0x00)}; }
Bytes null() { return {0x05, 0x00}; }

Bytes bitString(ByteView bytes) {
  // The first content byte of a BIT STRING counts the unused bits at its end.
  Bytes content{0x00};
  content.insert(content.end(), bytes.begin(), bytes.end());
  return tlv(0x03, content);
}

// The array is sized by the highest bit, so the last used bit is a one, as DER demands of named
// bit lists. Bits {0, 2} give 7 - 2 = 5 unused bits and the byte 0x80 | 0x20, in all 03 02 05 A0.
Bytes namedBits(const std::vector<int>& bits) {
  if (bits.empty()) return {0x03, 0x01, 0x00};
  int highest = 0;
  for (int b : bits) highest = std::max(highest, b);
  Bytes content(static_cast<std::size_t>(highest / 8 + 1) + 1, 0);
  content[0] = static_cast<std::uint8_t>(7 - highest % 8);
  for (int b : bits) content[1 + static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(0x80 >> (b % 8));
  return tlv(0x03, content);
}

Bytes integer(ByteView magnitude) {
  Bytes m(magnitude.begin(), magnitude.end());
  // A leading zero byte goes only if the next byte has its top bit clear: 00 7F shrinks to 7F,
  // while 00 00 80 keeps one zero. The last byte stays, so zero remains 00.
  std::size_t drop = 0;
  while (m.size() - drop >= 2 && m[drop] == 0x00 && (m[drop + 1] & 0x80) == 0) ++drop;
  m.erase(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(drop));
  if (m.empty()) {
    m.push_back(0x00);
  } else if (m[0] & 0x80) {
    // INTEGER is signed; without this byte 80 would be read as -128.
    m.insert(m.begin(), 0x00);
  }
  return tlv(0x02, m);
}

Bytes integer(std::uint64_t value) {
  Bytes be;
  for (auto v = value; v > 0; v >>= 8) be.insert(be.begin(), static_cast<std::uint8_t>(v & 0xFF));
  if (be.empty()) be.push_back(0);
  return integer(ByteView(be));
}

// The content here is a complete element that keeps its own tag, whereas implicitPrimitive takes
// bare content whose tag is replaced. Numbers must stay below 31, because 0x1F in the low bits
// announces a longer tag.
Bytes explicitTagged(std::uint8_t number, ByteView content) { return tlv(static_cast<std::uint8_t>(0xA0 | number), content); }
Bytes implicitPrimitive(std::uint8_t number, ByteView content) {
  return tlv(static_cast<std::uint8_t>(0x80 | number), content);
}

Bytes utcTime(std::chrono::system_clock::time_point date) {
  using namespace std::chrono;
  // Rounding down rather than towards zero keeps instants before 1970 on the right day.
  const auto secs = floor<seconds>(date);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss hms{secs - day};
  char text[64];
  // Only two year digits are written, and X.509 reads them as 1950 to 2049, so the date must lie
  // in that span.
  std::snprintf(text, sizeof text, "%02d%02u%02u%02d%02d%02dZ", ((static_cast<int>(ymd.year()) % 100) + 100) % 100,
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return tlv(0x17, Crypto::bytes(std::string_view(text, 13)));
}

namespace OID {
const Bytes ecPublicKey = encodeOID({1, 2, 840, 10045, 2, 1});
const Bytes prime256v1 = encodeOID({1, 2, 840, 10045, 3, 1, 7});
const Bytes ecdsaWithSHA256 = encodeOID({1, 2, 840, 10045, 4, 3, 2});
const Bytes commonName = encodeOID({2, 5, 4, 3});
const Bytes organizationName = encodeOID({2, 5, 4, 10});
const Bytes extSubjectKeyId = encodeOID({2, 5, 29, 14});
const Bytes extKeyUsage = encodeOID({2, 5, 29, 15});
const Bytes extSAN = encodeOID({2, 5, 29, 17});
const Bytes extBasicConstr = encodeOID({2, 5, 29, 19});
const Bytes extExtKeyUsage = encodeOID({2, 5, 29, 37});
const Bytes ekuServerAuth = encodeOID({1, 3, 6, 1, 5, 5, 7, 3, 1});
const Bytes ekuClientAuth = encodeOID({1, 3, 6, 1, 5, 5, 7, 3, 2});
}  // namespace OID

}  // namespace Trelvani::DER
