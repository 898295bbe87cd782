/*
 * Turns single JSON values into checked C++ values, and JSON trees into text. The lookups find a
 * value and hand back a reference or pointer into the caller's JSON, which must therefore outlive
 * the result. The `as` specializations then convert it, the integer types through one shared range
 * check. Failures found while reading leave as DecodingError, while `encode` reports its own by an
 * empty optional.
 */
#include "Trelvani/Protocol/JsonFields.h"

#include <cmath>
#include <limits>

#include "Trelvani/Domain/Date.h"

namespace Trelvani::Json {

namespace {
[[noreturn]] void mismatch(std::string_view key, std::string_view expected) {
  throw DecodingError(DecodingError::typeMismatch,
                      "Expected to decode " + std::string(expected) + " for key \"" + std::string(key) + "\".");
}

// An integral JSON number in [lo, hi]; non-integral or out-of-range numbers
// fail as corrupt data, non-numbers as a type mismatch.
template <typename T>
T integer(const json& v, std::string_view key) {
  // `is_number_integer` is also true for unsigned values, so this test must come first. Parsed
  // text holds a non-negative integer as unsigned, but a json built in code from a signed integer
  // may hold a positive value in signed form, so the signed branch tests the upper bound too.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
  } else if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<T>) {
      if (i >= std::numeric_limits<T>::min() && i <= std::numeric_limits<T>::max()) return static_cast<T>(i);
    } else {
      // The sign is tested before the cast, which would turn -1 into 18446744073709551615 and let
      // it pass for std::uint64_t.
      if (i >= 0 && static_cast<std::uint64_t>(i) <= std::numeric_limits<T>::max()) return static_cast<T>(i);
    }
  } else if (v.is_number_float()) {
    // The upper bound is two to the power of `digits`, exclusive, because the maximum of a 64-bit
    // type has no exact double and would round up to a number that does not fit. For std::uint8_t,
    // 255.0 passes as it is below 256, while 256.0 and 2.5 are refused as corrupt data.
    const double d = v.get<double>();
    // Exactly integral and inside the type; the bounds are checked in double
    // before any conversion.
    if (std::isfinite(d) && d == std::trunc(d) && d >= static_cast<double>(std::numeric_limits<T>::min()) &&
        d < std::ldexp(1.0, std::numeric_limits<T>::digits)) {
      return static_cast<T>(d);
    }
  } else {
    mismatch(key, "an integer");
  }
  throw DecodingError(DecodingError::dataCorrupted,
                      "Number for key \"" + std::string(key) + "\" does not fit.");
}
}  // namespace

void notAnArray(std::string_view key) {
  throw DecodingError(DecodingError::typeMismatch, "Expected to decode an array for key \"" + std::string(key) + "\".");
}

const json& object(const json& value, std::string_view what) {
  if (!value.is_object()) mismatch(what, "an object");
  return value;
}

const json& member(const json& obj, std::string_view key) {
  if (!obj.is_object()) mismatch(key, "an object");
  const auto it = obj.find(key);
  if (it == obj.end())
    throw DecodingError(DecodingError::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
  // The lookup finds an explicit null like any other value, so it is refused here with its own
  // error code instead of reaching the conversion as a type mismatch.
  if (it->is_null())
    throw DecodingError(DecodingError::valueNotFound, "Value for key \"" + std::string(key) + "\" is null.");
  return *it;
}

const json* optionalMember(const json& obj, std::string_view key) {
  if (!obj.is_object()) mismatch(key, "an object");
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

template <>
bool as<bool>(const json& v, std::string_view key) {
  if (!v.is_boolean()) mismatch(key, "a Boolean");
  return v.get<bool>();
}
template <>
std::string as<std::string>(const json& v, std::string_view key) {
  if (!v.is_string()) mismatch(key, "a string");
  return v.get<std::string>();
}
template <>
double as<double>(const json& v, std::string_view key) {
  if (!v.is_number()) mismatch(key, "a number");
  return v.get<double>();
}
template <>
float as<float>(const json& v, std::string_view key) {
  const double d = as<double>(v, key);
  // The limit is tested in double, since converting a value beyond the float range is undefined
  // behaviour. 1e39 is refused, while 0.1 passes and is merely rounded.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
    throw DecodingError(DecodingError::dataCorrupted, "Number for key \"" + std::string(key) + "\" does not fit.");
  return static_cast<float>(d);
}
template <>
std::uint64_t as<std::uint64_t>(const json& v, std::string_view key) { return integer<std::uint64_t>(v, key); }
template <>
std::int64_t as<std::int64_t>(const json& v, std::string_view key) { return integer<std::int64_t>(v, key); }
template <>
std::uint32_t as<std::uint32_t>(const json& v, std::string_view key) { return integer<std::uint32_t>(v, key); }
template <>
std::int32_t as<std::int32_t>(const json& v, std::string_view key) { return integer<std::int32_t>(v, key); }
template <>
std::uint16_t as<std::uint16_t>(const json& v, std::string_view key) { return integer<std::uint16_t>(v, key); }
template <>
std::int16_t as<std::int16_t>(const json& v, std::string_view key) { return integer<std::int16_t>(v, key); }
template <>
std::uint8_t as<std::uint8_t>(const json& v, std::string_view key) { return integer<std::uint8_t>(v, key); }
template <>
UUID as<UUID>(const json& v, std::string_view key) {
  if (!v.is_string()) mismatch(key, "a UUID string");
  auto u = UUID::parse(v.get_ref<const std::string&>());
  if (!u) throw DecodingError(DecodingError::dataCorrupted, "Invalid UUID string for key \"" + std::string(key) + "\".");
  return *u;
}

template <>
Date as<Date>(const json& v, std::string_view key) {
  auto d = JSONDate::decode(v);
  if (!d) throw DecodingError(DecodingError::dataCorrupted, std::string(key));
  return *d;
}

// Walks objects and arrays depth first and stops at the first non-finite number. The check is
// needed because `dump` writes NaN and infinity as null without an error. Empty containers pass.
bool isEncodable(const json& value) {
  switch (value.type()) {
    case json::value_t::number_float: return std::isfinite(value.get<double>());
    case json::value_t::object:
    case json::value_t::array:
      for (const auto& item : value)
        if (!isEncodable(item)) return false;
      return true;
    default: return true;
  }
}

std::optional<std::string> encode(const json& value) {
  if (!isEncodable(value)) return std::nullopt;
  try {
    return value.dump();
  } catch (const json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

}  // namespace Trelvani::Json
