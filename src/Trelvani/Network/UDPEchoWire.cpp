/*
 * Builds and parses the echo datagrams: the asker sends request, the responder turns it into
 * response, and the asker reads that with parseResponse.
 */
#include "Trelvani/Network/UDPEchoWire.h"

namespace Trelvani::UDPEchoWire {
namespace {

void append(Crypto::Bytes& out, std::uint64_t value, int bytes) {
  // Shifts the top byte out first, so 258 in four bytes becomes 0, 0, 1, 2.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Does no bounds check; parseResponse tests the length before calling it.
std::uint64_t read(Crypto::ByteView data, std::size_t offset, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | data[offset + static_cast<std::size_t>(i)];
  return v;
}

}  // namespace

Crypto::Bytes request(std::uint32_t seq, std::uint64_t t0) {
  Crypto::Bytes out;
  out.reserve(requestSize);
  out.push_back(requestType);
  append(out, seq, 4);
  append(out, t0, 8);
  return out;
}

std::optional<Crypto::Bytes> response(Crypto::ByteView request, std::uint64_t t1,
                                      const std::function<std::uint64_t()>& clock) {
  if (request.size() < requestSize || request[0] != requestType) return std::nullopt;
  Crypto::Bytes out;
  out.reserve(responseSize);
  out.push_back(responseType);
  // Copies seq and t0 as the raw bytes 1 to 12, without decoding them.
  out.insert(out.end(), request.begin() + 1, request.begin() + requestSize);
  append(out, t1, 8);
  append(out, clock(), 8);
  return out;
}

std::optional<Response> parseResponse(Crypto::ByteView data) {
  if (data.size() < responseSize || data[0] != responseType) return std::nullopt;
  // The type is at 0, seq at 1, t0 at 5, t1 at 13 and t2 at 21, ending at 29.
  return Response{static_cast<std::uint32_t>(read(data, 1, 4)), read(data, 5, 8), read(data, 13, 8),
                  read(data, 21, 8)};
}

}  // namespace Trelvani::UDPEchoWire
