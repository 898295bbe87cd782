#pragma once
// The error of the packet header codec and of every payload reader, and the
// result of a writer that can refuse its record.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace Trelvani {

struct PacketError : std::exception {
  enum Code : std::uint8_t {
    invalidPacketSize,
    invalidMagicNumber,
    unsupportedVersion,
    invalidPayloadSize,
    invalidPayload,
    unknownEventType,
  };

  Code code;

  PacketError(Code c) : code(c) {}  // NOLINT: a code converts to its error
  std::string_view errorDescription() const noexcept;
  const char* what() const noexcept override { return errorDescription().data(); }
  friend bool operator==(const PacketError& a, const PacketError& b) { return a.code == b.code; }
};

// A writer's result: the value, or the reason it was refused. `value()` of a
// refused result throws the error.
template <typename T>
class [[nodiscard]] PacketResult {
 public:
  PacketResult(T value) : value_(std::move(value)), error_(PacketError::invalidPayload) {}  // NOLINT
  PacketResult(PacketError error) : error_(error) {}                                      // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& {
    if (!value_) throw error_;
    return *value_;
  }
  T&& value() && {
    if (!value_) throw error_;
    return std::move(*value_);
  }
  // Only meaningful when !ok().
  PacketError error() const { return error_; }

 private:
  std::optional<T> value_;
  PacketError error_;
};

}  // namespace Trelvani

template <>
struct std::hash<Trelvani::PacketError> {
  std::size_t operator()(const Trelvani::PacketError& e) const noexcept { return e.code; }
};
