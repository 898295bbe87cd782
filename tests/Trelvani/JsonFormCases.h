#pragma once
// A table of records with the JSON text each one is written as, checked in
// both directions: the text written must stay byte for byte what peers and
// stored files hold, the text must read back to the record, and a few
// damaged texts must be refused with the same kind of error.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Trelvani/Domain/DecodingError.h"
#include "Trelvani/Protocol/JsonForm.h"

namespace JsonFormTest {

// A damaged text and the error kind it is refused with; none where the
// reader reports a refusal as an absent result.
struct Refusal {
  std::string text;
  std::optional<Trelvani::DecodingError::Kind> kind = std::nullopt;
};

struct Case {
  std::string name;
  std::function<std::string()> written;
  std::string expected;
  std::function<bool()> readsBack;                       // the written text reads back to the record
  std::function<void(const std::string&)> read;          // throws DecodingError or fails a check
  std::vector<Refusal> refused;
};

// A record with a writer (record -> json) and a reader (json -> record that
// throws DecodingError).
template <typename Record, typename Write, typename Read>
Case custom(std::string name, Record record, Write write, Read read, std::string expected,
            std::vector<Refusal> refused) {
  return {std::move(name),
          [record, write] { return write(record).dump(); },
          std::move(expected),
          [record, write, read] { return read(nlohmann::json::parse(write(record).dump())) == record; },
          [read](const std::string& text) { (void)read(nlohmann::json::parse(text)); },
          std::move(refused)};
}

// A record with `toJson(record)` and `fromJson<Record>`.
template <typename Record>
Case form(std::string name, Record record, std::string expected, std::vector<Refusal> refused) {
  return custom(
      std::move(name), std::move(record), [](const Record& r) { return toJson(r); },
      [](const nlohmann::json& j) { return Trelvani::fromJson<Record>(j); }, std::move(expected), std::move(refused));
}

// The error kind reading a text ends in, or none when it reads.
inline std::optional<Trelvani::DecodingError::Kind> refusal(const Case& c, const std::string& text) {
  try {
    c.read(text);
  } catch (const Trelvani::DecodingError& e) {
    return e.kind;
  }
  return std::nullopt;
}

inline void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written(), c.expected);
    EXPECT_TRUE(c.readsBack());
    EXPECT_NO_THROW(c.read(c.expected));
    for (const Refusal& r : c.refused) {
      SCOPED_TRACE(r.text);
      if (r.kind) {
        EXPECT_EQ(refusal(c, r.text), r.kind);
      } else {
        bool failed = false;
        try {
          c.read(r.text);
        } catch (const std::exception&) {
          failed = true;
        }
        EXPECT_TRUE(failed);
      }
    }
  }
}

}  // namespace JsonFormTest
