/*
 * Turns socket addresses, raw bytes and text into one pair of 64-bit halves, so that an IPv4 host
 * compares equal whether it came as plain IPv4 or in mapped form. The factories end in fromBytes
 * or fromIPv4, and bytes and description lead back out. UDPSourceSet keeps such values in a small
 * fixed array and searches it linearly.
 */
#include "Trelvani/Network/UDPSourceAddress.h"

#include <algorithm>
#include <cstring>

#include "Trelvani/Compat/NetShims.h"

namespace Trelvani {
namespace {

std::uint64_t readBigEndian(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

UDPSourceAddress UDPSourceAddress::fromBytes(std::span<const std::uint8_t, 16> bytes) {
  return {readBigEndian(bytes.data()), readBigEndian(bytes.data() + 8)};
}

UDPSourceAddress UDPSourceAddress::fromIPv4(std::span<const std::uint8_t, 4> bytes) {
  // The four shifts move this marker up to bits 32 to 47: bytes 1, 2, 3, 4 give
  // 0x0000FFFF01020304.
  std::uint64_t low = 0x0000FFFFu;
  for (auto b : bytes) low = (low << 8) | b;
  return {0, low};
}

std::optional<UDPSourceAddress> UDPSourceAddress::from(const SocketAddress& address) {
  switch (address.family) {
    case SocketAddress::Family::ipv4:
      return fromIPv4(std::span<const std::uint8_t, 4>(address.bytes.data(), 4));
    case SocketAddress::Family::ipv6:
      return fromBytes(address.bytes);
    case SocketAddress::Family::none:
      break;
  }
  return std::nullopt;
}

std::optional<UDPSourceAddress> UDPSourceAddress::fromString(std::string_view text) {
  // Without a '%', find returns npos and the whole text is kept. The copy supplies the terminating
  // null that inet_pton needs.
  const std::string plain(text.substr(0, text.find('%')));
  std::array<std::uint8_t, 16> v6;
  if (Compat::inet_pton(AF_INET6, plain.c_str(), v6.data()) == 1) return fromBytes(v6);
  std::array<std::uint8_t, 4> v4;
  if (Compat::inet_pton(AF_INET, plain.c_str(), v4.data()) == 1) return fromIPv4(v4);
  return std::nullopt;
}

std::array<std::uint8_t, 16> UDPSourceAddress::bytes() const {
  std::array<std::uint8_t, 16> b;
  for (int i = 0; i < 8; ++i) {
    b[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
    b[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
  }
  return b;
}

std::string UDPSourceAddress::description() const {
  if (isIPv4Mapped()) {
    return std::to_string((low >> 24) & 0xFF) + "." + std::to_string((low >> 16) & 0xFF) + "." +
           std::to_string((low >> 8) & 0xFF) + "." + std::to_string(low & 0xFF);
  }
  const auto b = bytes();
  char text[65] = {};
  if (Compat::inet_ntop(AF_INET6, b.data(), text, sizeof text) == nullptr) return {};
  return text;
}

UDPSourceSet::UDPSourceSet(std::span<const UDPSourceAddress> seeds) {
  for (const auto& seed : seeds) insert(seed);
}

bool UDPSourceSet::contains(const UDPSourceAddress& address) const {
  const auto e = entries();
  return std::find(e.begin(), e.end(), address) != e.end();
}

bool UDPSourceSet::insert(const UDPSourceAddress& address) {
  // A known address keeps its place; seeing it again does not protect it from replacement.
  if (contains(address)) return false;
  if (count_ < capacity) {
    entries_[count_++] = address;
    return true;
  }
  // Slots were filled from 0 upwards, so the ninth distinct address replaces entry 0 and the tenth
  // entry 1.
  entries_[nextVictim_] = address;
  nextVictim_ = (nextVictim_ + 1) % capacity;
  return true;
}

}  // namespace Trelvani
