#pragma once
// Helpers shared by the wire tests.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Protocol/PacketError.h"

namespace WireTest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::initializer_list<int> list) {
  Bytes b;
  for (int v : list) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The PacketError a call throws, or nothing when it returns.
inline std::optional<Trelvani::PacketError::Code> packetError(const std::function<void()>& f) {
  try {
    f();
  } catch (const Trelvani::PacketError& e) {
    return e.code;
  }
  return std::nullopt;
}

}  // namespace WireTest
