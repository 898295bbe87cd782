#pragma once
// Source addresses of the sealed UDP path, always as 16 IPv6 bytes (IPv4 in
// its mapped form ::ffff:a.b.c.d), without port or scope id; and the small
// set of sources known to belong to the live peer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Trelvani/Network/SocketAddress.h"

namespace Trelvani {

struct UDPSourceAddress {
  std::uint64_t high = 0;  // address bytes 0 to 7, big-endian
  std::uint64_t low = 0;   // address bytes 8 to 15, big-endian

  // IPv4 and IPv6 only; nothing for another family.
  static std::optional<UDPSourceAddress> from(const SocketAddress& address);
  static UDPSourceAddress fromBytes(std::span<const std::uint8_t, 16> bytes);
  static UDPSourceAddress fromIPv4(std::span<const std::uint8_t, 4> bytes);
  // IPv6 text (a "%zone" suffix is ignored) or dotted IPv4 text.
  static std::optional<UDPSourceAddress> fromString(std::string_view text);

  std::array<std::uint8_t, 16> bytes() const;
  bool isIPv4Mapped() const { return high == 0 && (low >> 32) == 0x0000FFFFu; }
  // Dotted form for mapped IPv4, the system's IPv6 text otherwise; empty when
  // the conversion fails.
  std::string description() const;

  bool operator==(const UDPSourceAddress&) const = default;
};

// At most eight addresses; a full set replaces its entries round-robin,
// oldest insertion first.
class UDPSourceSet {
 public:
  static constexpr std::size_t capacity = 8;

  UDPSourceSet() = default;
  explicit UDPSourceSet(std::span<const UDPSourceAddress> seeds);

  bool contains(const UDPSourceAddress& address) const;
  // True when the set changed.
  bool insert(const UDPSourceAddress& address);
  std::span<const UDPSourceAddress> entries() const { return {entries_.data(), count_}; }

 private:
  std::array<UDPSourceAddress, capacity> entries_{};
  std::size_t count_ = 0;
  std::size_t nextVictim_ = 0;
};

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::UDPSourceAddress> {
  std::size_t operator()(const Trelvani::UDPSourceAddress& a) const noexcept {
    const std::size_t h = std::hash<std::uint64_t>{}(a.high);
    return h ^ (std::hash<std::uint64_t>{}(a.low) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};
