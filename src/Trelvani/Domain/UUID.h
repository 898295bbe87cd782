#pragma once
// A 128-bit UUID in RFC 4122 byte order; text form upper-case 8-4-4-4-12.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Trelvani {

class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  UUID() = default;  // all zero
  explicit constexpr UUID(const Bytes& bytes) : bytes_(bytes) {}

  // A random version 4 UUID.
  static UUID random();
  // Accepts the 8-4-4-4-12 form, hexadecimal in either case.
  static std::optional<UUID> parse(std::string_view text);

  const Bytes& bytes() const { return bytes_; }
  std::string text() const;

  auto operator<=>(const UUID&) const = default;
  bool operator==(const UUID&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::UUID> {
  std::size_t operator()(const Trelvani::UUID& u) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (auto b : u.bytes()) h = (h ^ b) * 1099511628211ull;
    return h;
  }
};
