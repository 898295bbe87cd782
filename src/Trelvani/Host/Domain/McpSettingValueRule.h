#pragma once
// Turns the loosely typed value an assistant sends for a setting into the
// setting's own type, or says in one English sentence why it cannot; and
// finds the Mac an assistant means by a name, an id, a word or a fragment.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Trelvani {

struct McpSettingKind {
  struct Number {
    double min = 0;
    double max = 0;
    bool operator==(const Number&) const = default;
  };
  struct Choice {
    std::vector<std::string> options;
    bool operator==(const Choice&) const = default;
  };
  struct Text {
    int maxLength = 0;
    bool operator==(const Text&) const = default;
  };
  struct Bool {
    bool operator==(const Bool&) const = default;
  };
  struct Color {
    bool operator==(const Color&) const = default;
  };
  // A folder inside the user's home folder ("~", "~/…", or an absolute path
  // below `home`). Never outside it, and never through "..".
  struct Path {
    std::string home;
    bool operator==(const Path&) const = default;
  };
  struct List {
    bool operator==(const List&) const = default;
  };
  std::variant<Number, Choice, Text, Bool, Color, Path, List> value;

  std::string typeName() const;
  bool operator==(const McpSettingKind&) const = default;
};

// What arrives and what is stored: a flag, a number, a text or a list.
using McpSettingInput = std::variant<bool, double, std::string, std::vector<std::string>>;
using McpSettingValue = McpSettingInput;

struct McpSettingProblem {
  struct WrongType {
    std::string expected;
    bool operator==(const WrongType&) const = default;
  };
  struct OutOfRange {
    double min = 0;
    double max = 0;
    bool operator==(const OutOfRange&) const = default;
  };
  struct NotAllowed {
    std::vector<std::string> options;
    bool operator==(const NotAllowed&) const = default;
  };
  struct TooLong {
    int limit = 0;
    bool operator==(const TooLong&) const = default;
  };
  struct BadColor {
    bool operator==(const BadColor&) const = default;
  };
  struct NotAbsolute {
    bool operator==(const NotAbsolute&) const = default;
  };
  struct OutsideHome {
    bool operator==(const OutsideHome&) const = default;
  };
  std::variant<WrongType, OutOfRange, NotAllowed, TooLong, BadColor, NotAbsolute, OutsideHome> value;

  std::string message() const;
  bool operator==(const McpSettingProblem&) const = default;
};

struct McpSettingValueRule {
  static std::variant<McpSettingValue, McpSettingProblem> coerce(const McpSettingInput& input,
                                                                 const McpSettingKind& kind);
  // Every word of the query (split at blanks and commas) occurs in the fields.
  static bool matches(std::string_view query, const std::vector<std::string>& fields);
  // Whole numbers without a decimal point, others in their shortest exact form.
  static std::string numberText(double value);
};

struct McpMacCandidate {
  std::string id;
  std::vector<std::string> names;
  bool isHost = false;
  std::string label() const { return names.empty() ? id : names.front(); }
  bool operator==(const McpMacCandidate&) const = default;
};

struct McpMacResolution {
  struct Found {
    McpMacCandidate candidate;
    bool operator==(const Found&) const = default;
  };
  struct NotFound {
    std::vector<std::string> known;
    bool operator==(const NotFound&) const = default;
  };
  struct Ambiguous {
    std::vector<std::string> labels;
    bool operator==(const Ambiguous&) const = default;
  };
  std::variant<Found, NotFound, Ambiguous> value;
  bool operator==(const McpMacResolution&) const = default;
};

struct McpMacResolver {
  static const std::vector<std::string>& hostWords();
  static McpMacResolution resolve(std::string_view text, const std::vector<McpMacCandidate>& among);
};

}  // namespace Trelvani
