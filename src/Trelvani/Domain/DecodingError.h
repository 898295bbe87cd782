#pragma once
// The error of reading a value from its JSON form: which kind of defect, and
// a description for the log.
#include <exception>
#include <string>

namespace Trelvani {

struct DecodingError : std::exception {
  enum Kind { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };

  Kind kind;
  std::string description;

  DecodingError(Kind k, std::string text) : kind(k), description(std::move(text)) {}
  const char* what() const noexcept override { return description.c_str(); }
};

}  // namespace Trelvani
