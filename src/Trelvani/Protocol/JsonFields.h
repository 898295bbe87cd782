#pragma once
// Strict field access for the JSON forms of wire messages and stored records:
// a missing key, a wrong type or a number out of range throws DecodingError;
// an optional field that is missing or null is absent. Writing refuses what a
// standard encoder refuses (non-finite numbers). Below: one field list per
// record serves both writing and reading.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/DecodingError.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Protocol/Base64.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace Trelvani::Json {

using nlohmann::json;

const json& object(const json& value, std::string_view what);
const json& member(const json& obj, std::string_view key);
const json* optionalMember(const json& obj, std::string_view key);  // null when missing or null

// Numbers, Booleans, strings, UUID strings, and dates as JSONDate numbers
// (a number that is no date is corrupt data, with the key as the text).
template <typename T>
T as(const json& value, std::string_view key);

template <typename T>
T field(const json& obj, std::string_view key) {
  return as<T>(member(obj, key), key);
}

template <typename T>
std::optional<T> optionalField(const json& obj, std::string_view key) {
  const json* v = optionalMember(obj, key);
  if (!v) return std::nullopt;
  return as<T>(*v, key);
}

// ---- one field list for both directions ---------------------------------
//
// A record's JSON form is written down once, as a list:
//
//   constexpr auto pointFields = [](auto& f, auto& m) {
//     f.required("x", m.x);
//     f.optional("label", m.label);               // std::optional member
//     f.required("edge", m.edge, edgeCodec);      // with a codec, see below
//   };
//   json toJson(const P& p) { return Json::write(p, pointFields); }
//   P fromJson<P>(const json& o) { return Json::read<P>(o, "P", pointFields); }
//
// The contract of a list:
// - It calls `f.required(key, member[, codec])` or `f.optional(key, member[,
//   codec])` once for each field and nothing else, so the same list serves
//   the Writer (members const) and the Reader.
// - Calls come in reading order: when a text has several defects, the first
//   field in the list that fails names the error. Writing order does not
//   matter (keys come out sorted).
// - `write` puts every required field and every present optional field into
//   a new object; an absent optional is left out.
// - `read` refuses a value that is no object (DecodingError::typeMismatch
//   naming `what`), then reads the fields with the strict rules above: a
//   missing required key, a null, a wrong type or an out-of-range number
//   throws; an optional field that is missing or null is absent.
// - Rules that are no plain field (a range check across fields, text cut to
//   a length, a fallback) stay in the hand-written reader around `read`.
//
// How a member is written and read without a codec:
// - numbers, Booleans and strings as themselves (see `as`);
// - UUIDs as their text, dates as JSONDate numbers;
// - a record or enumeration with a `toJson` overload (found by argument-
//   dependent lookup) through `toJson` and `fromJson<T>`;
// - a std::vector as an array of its elements, each by these rules (a value
//   that is no array is a type mismatch).
// A codec is an object with `json write(const T&) const` and
// `T read(const json& value, std::string_view key) const`; see `codec`,
// `wholeNumber`, `record` and `arrayOf` below.

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Checked only for records and enumerations: a plain value must never reach
// an overload of toJson through some converting constructor.
template <typename T>
concept HasJsonForm = (std::is_class_v<T> || std::is_enum_v<T>) && !std::is_same_v<T, std::string> &&
                      !std::is_same_v<T, UUID> && !std::is_same_v<T, Date> && requires(const T& value) {
  { toJson(value) } -> std::same_as<json>;
};

[[noreturn]] void notAnArray(std::string_view key);

template <typename T>
json encodeValue(const T& value) {
  if constexpr (std::is_same_v<T, UUID>) {
    return value.text();
  } else if constexpr (std::is_same_v<T, Date>) {
    return JSONDate::encode(value);
  } else if constexpr (IsVector<T>::value) {
    json list = json::array();
    for (const auto& item : value) list.push_back(encodeValue(item));
    return list;
  } else if constexpr (HasJsonForm<T>) {
    return toJson(value);
  } else {
    static_assert(!std::is_enum_v<T>, "an enumeration needs a codec or a toJson form");
    return json(value);
  }
}

template <typename T>
T decodeValue(const json& value, std::string_view key) {
  if constexpr (IsVector<T>::value) {
    if (!value.is_array()) notAnArray(key);
    T list;
    list.reserve(value.size());
    for (const auto& item : value) list.push_back(decodeValue<typename T::value_type>(item, key));
    return list;
  } else if constexpr (HasJsonForm<T>) {
    return fromJson<T>(value);
  } else {
    return as<T>(value, key);
  }
}

struct Writer {
  json& obj;
  template <typename T>
  void required(const char* key, const T& value) {
    obj[key] = encodeValue(value);
  }
  template <typename T, typename Codec>
  void required(const char* key, const T& value, const Codec& codec) {
    obj[key] = codec.write(value);
  }
  template <typename T>
  void optional(const char* key, const std::optional<T>& value) {
    if (value) required(key, *value);
  }
  template <typename T, typename Codec>
  void optional(const char* key, const std::optional<T>& value, const Codec& codec) {
    if (value) required(key, *value, codec);
  }
};

struct Reader {
  const json& obj;
  template <typename T>
  void required(const char* key, T& value) {
    value = decodeValue<T>(member(obj, key), key);
  }
  template <typename T, typename Codec>
  void required(const char* key, T& value, const Codec& codec) {
    value = codec.read(member(obj, key), key);
  }
  template <typename T>
  void optional(const char* key, std::optional<T>& value) {
    const json* v = optionalMember(obj, key);
    value = v ? std::optional<T>(decodeValue<T>(*v, key)) : std::nullopt;
  }
  template <typename T, typename Codec>
  void optional(const char* key, std::optional<T>& value, const Codec& codec) {
    const json* v = optionalMember(obj, key);
    value = v ? std::optional<T>(codec.read(*v, key)) : std::nullopt;
  }
};

template <typename Record, typename Fields>
json write(const Record& record, Fields fields) {
  json obj = json::object();
  Writer w{obj};
  fields(w, record);
  return obj;
}

template <typename Record, typename Fields>
Record read(const json& value, std::string_view what, Fields fields) {
  Reader r{object(value, what)};
  Record record;
  fields(r, record);
  return record;
}

// ---- codecs ------------------------------------------------------------------

// A value kept in another form: `toStored` gives the stored form, `parse`
// takes it back and gives none for a value it does not know, which is
// corrupt data described as `unknown`. `Stored` is the type the stored form
// is read as first (by `as`, with its type checks), or json to hand the
// value over as it is. Typical use: an enumeration by its raw value.
template <typename Stored, typename ToStored, typename Parse>
struct Codec {
  ToStored toStored;
  Parse parse;
  const char* unknown;

  template <typename T>
  json write(const T& value) const {
    return toStored(value);
  }
  auto read(const json& value, std::string_view key) const {
    auto parsed = [&] {
      if constexpr (std::is_same_v<Stored, json>)
        return parse(value);
      else
        return parse(as<Stored>(value, key));
    }();
    if (!parsed) throw DecodingError(DecodingError::dataCorrupted, unknown);
    return *std::move(parsed);
  }
};

template <typename Stored, typename ToStored, typename Parse>
constexpr Codec<Stored, ToStored, Parse> codec(ToStored toStored, Parse parse, const char* unknown) {
  return {toStored, parse, unknown};
}

// Bytes as standard Base64 text.
inline constexpr auto base64 = codec<std::string>(
    [](const std::vector<std::uint8_t>& bytes) { return Base64::encode(bytes); }, Base64::decode,
    "Encountered Data is not valid Base64.");

// An integer that must be written as one: a number with a fraction or an
// exponent (80.0, 1e2) is refused, and so is a negative number for an
// unsigned type; the range is checked as by `as`.
template <typename T>
struct WholeNumber {
  json write(T value) const { return value; }
  T read(const json& value, std::string_view key) const {
    if (std::is_unsigned_v<T> ? !value.is_number_unsigned() : !value.is_number_integer())
      throw DecodingError(DecodingError::typeMismatch,
                          "Expected to decode a whole number for key \"" + std::string(key) + "\".");
    return as<T>(value, key);
  }
};
template <typename T>
inline constexpr WholeNumber<T> wholeNumber{};

// A nested record that has a field list but no toJson/fromJson of its own.
template <typename Record, typename Fields>
struct RecordCodec {
  Fields fields;
  const char* what;
  json write(const Record& value) const { return Json::write(value, fields); }
  Record read(const json& value, std::string_view) const { return Json::read<Record>(value, what, fields); }
};
template <typename Record, typename Fields>
constexpr RecordCodec<Record, Fields> record(Fields fields, const char* what) {
  return {fields, what};
}

// An array whose elements use a codec.
template <typename Element>
struct ArrayCodec {
  Element element;
  template <typename T>
  json write(const std::vector<T>& values) const {
    json list = json::array();
    for (const auto& item : values) list.push_back(element.write(item));
    return list;
  }
  auto read(const json& value, std::string_view key) const {
    if (!value.is_array()) notAnArray(key);
    std::vector<decltype(element.read(value, key))> list;
    list.reserve(value.size());
    for (const auto& item : value) list.push_back(element.read(item, key));
    return list;
  }
};
template <typename Element>
constexpr ArrayCodec<Element> arrayOf(Element element) {
  return {element};
}

// Whether a value may be written: every number in it is finite.
bool isEncodable(const json& value);

// The compact text of a JSON value, or nothing when it cannot be encoded
// (a non-finite number, text that is not UTF-8).
std::optional<std::string> encode(const json& value);

}  // namespace Trelvani::Json
