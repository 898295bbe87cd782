#pragma once
// Little- and big-endian field access for the wire codecs. Readers take a
// span and an offset the caller has already checked against the span's size.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/UUID.h"

namespace Trelvani::Wire {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline void putU8(Bytes& out, std::uint8_t v) { out.push_back(v); }
inline void putU16LE(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void putU16BE(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void putU32LE(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putU64BE(Bytes& out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putF32LE(Bytes& out, float v) { putU32LE(out, std::bit_cast<std::uint32_t>(v)); }
inline void putBytes(Bytes& out, ByteView v) { out.insert(out.end(), v.begin(), v.end()); }
// Grows the buffer first and copies into it: GCC 12 reads the range insert
// of a char range into an empty, reserved vector as a write past its end
// (-Wstringop-overflow), a false alarm this form does not raise.
inline void putText(Bytes& out, std::string_view v) {
  const std::size_t at = out.size();
  out.resize(at + v.size());
  if (!v.empty()) std::memcpy(out.data() + at, v.data(), v.size());
}

inline std::uint16_t u16LE(ByteView in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}
inline std::uint16_t u16BE(ByteView in, std::size_t at) {
  return static_cast<std::uint16_t>((in[at] << 8) | in[at + 1]);
}
inline std::uint32_t u32LE(ByteView in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
         (static_cast<std::uint32_t>(in[at + 2]) << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}
inline std::uint64_t u64BE(ByteView in, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | in[at + i];
  return v;
}
inline float f32LE(ByteView in, std::size_t at) { return std::bit_cast<float>(u32LE(in, at)); }

inline void putUUID(Bytes& out, const UUID& u) { out.insert(out.end(), u.bytes().begin(), u.bytes().end()); }
inline UUID uuidAt(ByteView in, std::size_t at) {
  UUID::Bytes b;
  std::memcpy(b.data(), in.data() + at, b.size());
  return UUID(b);
}

inline std::string_view textView(ByteView in) {
  return {reinterpret_cast<const char*>(in.data()), in.size()};
}

}  // namespace Trelvani::Wire
