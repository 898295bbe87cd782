#pragma once
// The four-timestamp echo of the sealed UDP channel. The asker sends
// (seq, t0); the responder answers (seq, t0, t1 received, t2 answered).
// All integers big-endian.
#include <cstdint>
#include <functional>
#include <optional>

#include "Trelvani/Security/Crypto.h"

namespace Trelvani::UDPEchoWire {

inline constexpr std::uint8_t requestType = 0xFF;
inline constexpr std::uint8_t responseType = 0xFE;
inline constexpr std::size_t requestSize = 13;
inline constexpr std::size_t responseSize = 29;

struct Response {
  std::uint32_t seq = 0;
  std::uint64_t t0 = 0;
  std::uint64_t t1 = 0;
  std::uint64_t t2 = 0;
  bool operator==(const Response&) const = default;
};

Crypto::Bytes request(std::uint32_t seq, std::uint64_t t0);
// Nothing for fewer than 13 bytes or a first byte other than 0xFF; bytes after
// the 13th are ignored. `clock` is read last, for t2.
std::optional<Crypto::Bytes> response(Crypto::ByteView request, std::uint64_t t1,
                                      const std::function<std::uint64_t()>& clock);
// Nothing for fewer than 29 bytes or a first byte other than 0xFE.
std::optional<Response> parseResponse(Crypto::ByteView data);

}  // namespace Trelvani::UDPEchoWire
