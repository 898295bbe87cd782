#pragma once
// Strict field access for the JSON forms of the protocol's records: a missing
// key, a wrong type or a number out of range throws DecodingError; an optional
// field that is missing or null is absent. Writing refuses what a standard
// encoder refuses (non-finite numbers).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Trelvani/Domain/DecodingError.h"
#include "Trelvani/Domain/UUID.h"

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

template <typename T>
void putOptional(json& obj, const char* key, const std::optional<T>& value) {
  if (value) obj[key] = *value;
}

// One list of a record's fields serves both directions. The list is a
// function template `felder(f, record)` that calls, in reading order,
// `f.required(key, record.member)` or `f.optional(key, record.member)`;
// `write` puts the fields into a new object (an absent optional is left
// out), `read` takes them from an object with the strict rules above.
struct Writer {
  json& obj;
  template <typename T>
  void required(const char* key, const T& value) {
    obj[key] = value;
  }
  void required(const char* key, const UUID& value) { obj[key] = value.text(); }
  template <typename T>
  void optional(const char* key, const std::optional<T>& value) {
    putOptional(obj, key, value);
  }
};

struct Reader {
  const json& obj;
  template <typename T>
  void required(const char* key, T& value) {
    value = field<T>(obj, key);
  }
  template <typename T>
  void optional(const char* key, std::optional<T>& value) {
    value = optionalField<T>(obj, key);
  }
};

template <typename Record, typename Felder>
json write(const Record& record, Felder felder) {
  json obj = json::object();
  Writer w{obj};
  felder(w, record);
  return obj;
}

template <typename Record, typename Felder>
Record read(const json& value, std::string_view what, Felder felder) {
  Reader r{object(value, what)};
  Record record;
  felder(r, record);
  return record;
}

// Whether a value may be written: every number in it is finite.
bool isEncodable(const json& value);

// The compact text of a JSON value, or nothing when it cannot be encoded
// (a non-finite number, text that is not UTF-8).
std::optional<std::string> encode(const json& value);

}  // namespace Trelvani::Json
