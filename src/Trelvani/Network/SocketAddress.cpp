/*
 * Converts SocketAddress values to and from the Windows socket structures and numeric text. The
 * value holds its port in host byte order and swaps it at the boundary, while the address bytes
 * stay in network order and are copied as they are. Input that is not a usable address yields a
 * default value or nothing.
 */
#include "Trelvani/Network/SocketAddress.h"

#include <Win32.h>

#include <algorithm>
#include <cstring>

#include "Trelvani/Compat/NetShims.h"

namespace Trelvani {

// toSystemRecord writes a full sockaddr_storage, so a caller's buffer sized by this constant has
// to match it exactly.
static_assert(SocketAddress::systemRecordSize == sizeof(sockaddr_storage));

SocketAddress SocketAddress::ipv4(const std::array<std::uint8_t, 4>& address, std::uint16_t port) {
  SocketAddress a;
  a.family = Family::ipv4;
  a.port = port;
  // IPv4 fills only the first four bytes of the shared array.
  std::copy(address.begin(), address.end(), a.bytes.begin());
  return a;
}

SocketAddress SocketAddress::ipv6(const std::array<std::uint8_t, 16>& address, std::uint16_t port,
                                  std::uint32_t scopeId) {
  SocketAddress a;
  a.family = Family::ipv6;
  a.port = port;
  a.bytes = address;
  a.scopeId = scopeId;
  return a;
}

// Takes literal addresses only and looks up no host names.
std::optional<SocketAddress> SocketAddress::fromNumeric(std::string_view host, std::uint16_t port) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(host);
  std::array<std::uint8_t, 16> v6{};
  if (Compat::inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return ipv6(v6, port);
  std::array<std::uint8_t, 4> v4{};
  if (Compat::inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return ipv4(v4, port);
  return std::nullopt;
}

SocketAddress SocketAddress::fromSystemRecord(const void* record, std::size_t length) {
  SocketAddress a;
  if (record == nullptr) return a;
  sockaddr_storage s{};
  // Bounded by both sizes: a short record leaves zeros behind it, a long one is cut.
  std::memcpy(&s, record, std::min(length, sizeof s));
  // The length is tested besides the family, so a truncated record is not taken for an address.
  if (s.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(s);
    a.family = Family::ipv4;
    a.port = ntohs(v4.sin_port);
    std::memcpy(a.bytes.data(), &v4.sin_addr, 4);
  } else if (s.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(s);
    a.family = Family::ipv6;
    a.port = ntohs(v6.sin6_port);
    std::memcpy(a.bytes.data(), &v6.sin6_addr, 16);
    a.flowInfo = v6.sin6_flowinfo;
    a.scopeId = v6.sin6_scope_id;
  }
  return a;
}

// The buffer must hold systemRecordSize bytes, although the returned length is the smaller one of
// the family's own structure.
std::size_t SocketAddress::toSystemRecord(void* record) const {
  sockaddr_storage s{};
  std::size_t length = sizeof(sockaddr_in6);
  if (family == Family::ipv4) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(s);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&v4.sin_addr, bytes.data(), 4);
    length = sizeof(sockaddr_in);
  } else if (family == Family::ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(s);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&v6.sin6_addr, bytes.data(), 16);
    v6.sin6_flowinfo = flowInfo;
    v6.sin6_scope_id = scopeId;
  }
  std::memcpy(record, &s, sizeof s);
  return length;
}

std::optional<std::string> SocketAddress::numericHost() const {
  if (!isIP()) return std::nullopt;
  sockaddr_storage s{};
  const auto length = toSystemRecord(&s);
  std::array<char, 1025> host{};
  // NI_NUMERICHOST asks for the address as digits, so no name lookup takes place.
  if (Compat::getnameinfo(reinterpret_cast<const sockaddr*>(&s), static_cast<socklen_t>(length), host.data(),
                          static_cast<std::int32_t>(host.size()), nullptr, 0, NI_NUMERICHOST) != 0) {
    return std::nullopt;
  }
  return std::string(host.data());
}

std::string hostPortText(std::string_view host, std::uint16_t port) {
  std::string text;
  const bool bracketed = host.find(':') != std::string_view::npos;
  // Room for two brackets, the colon and up to five digits of port.
  text.reserve(host.size() + 8);
  if (bracketed) text += '[';
  text += host;
  if (bracketed) text += ']';
  text += ':';
  text += std::to_string(port);
  return text;
}

}  // namespace Trelvani
