#pragma once
// A socket address as the program passes it around: family, address bytes,
// port, and for IPv6 the flow information and scope. The system's address
// record stays inside the socket code; it converts with fromSystemRecord and
// toSystemRecord.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Trelvani {

struct SocketAddress {
  enum class Family : std::uint8_t {
    none,  // an empty record, or a family other than IPv4 and IPv6
    ipv4,
    ipv6,
  };

  // The size of the system's address storage record.
  static constexpr std::size_t systemRecordSize = 128;

  Family family = Family::none;
  std::uint16_t port = 0;                // host order
  std::array<std::uint8_t, 16> bytes{};  // network order; IPv4 in the first four
  std::uint32_t flowInfo = 0;            // IPv6 only, as the record holds it
  std::uint32_t scopeId = 0;             // IPv6 only

  static SocketAddress ipv4(const std::array<std::uint8_t, 4>& address, std::uint16_t port);
  static SocketAddress ipv6(const std::array<std::uint8_t, 16>& address, std::uint16_t port,
                            std::uint32_t scopeId = 0);
  // A numeric IPv4 or IPv6 host text (no zone, no brackets) with a port.
  static std::optional<SocketAddress> fromNumeric(std::string_view host, std::uint16_t port);

  // From the system's record of `length` bytes (at most systemRecordSize are
  // read); a short record or another family gives Family::none.
  static SocketAddress fromSystemRecord(const void* record, std::size_t length);
  // Writes the system's record into `record` (systemRecordSize bytes, zeroed
  // first) and returns the length the system takes for it: the IPv4 record's
  // for IPv4, the IPv6 record's otherwise (Family::none leaves the family
  // unspecified, so the system refuses it).
  std::size_t toSystemRecord(void* record) const;

  bool isIP() const { return family != Family::none; }
  // Numeric host text from the system's name-info call (an IPv4-mapped IPv6
  // address keeps its "::ffff:" prefix); nothing for Family::none or when
  // the call fails.
  std::optional<std::string> numericHost() const;

  bool operator==(const SocketAddress&) const = default;
};

// An address with its port as the log writes it: "192.0.2.7:50000",
// "[fd00:64::1]:40648". A host text that holds a colon is an IPv6 address
// and is bracketed, so that the port stays apart from it.
std::string hostPortText(std::string_view host, std::uint16_t port);

}  // namespace Trelvani
