#pragma once
// User-facing text that shared code builds for localization. This build has
// no translation tables: a text is made from a literal, or from literal parts
// with values embedded, and localizing it gives it back unchanged.
#include <concepts>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace Trelvani::Compat {

class LocalizableText {
 public:
  LocalizableText() = default;
  // A literal, kept as written.
  LocalizableText(std::string_view literal) : text_(literal) {}  // NOLINT: literals convert on purpose
  LocalizableText(const char* literal) : text_(literal ? literal : "") {}  // NOLINT

  // Literal parts and embedded values in order; each value in its default
  // text form (numbers in decimal, flags as "true"/"false").
  template <typename... Parts>
  static LocalizableText interpolated(const Parts&... parts) {
    LocalizableText ergebnis;
    (ergebnis.append(parts), ...);
    return ergebnis;
  }

  const std::string& text() const { return text_; }
  friend bool operator==(const LocalizableText&, const LocalizableText&) = default;

 private:
  void append(std::string_view part) { text_ += part; }
  void append(const char* part) { text_ += part ? part : ""; }
  void append(const std::string& part) { text_ += part; }
  void append(bool value) { text_ += value ? "true" : "false"; }
  void append(char value) { text_ += value; }
  template <typename Value>
    requires std::integral<Value> || std::floating_point<Value>
  void append(Value value) {
    std::ostringstream out;
    out << value;
    text_ += out.str();
  }

  std::string text_;
};

// The text for the user's language; the comment is for translators.
inline std::string localized(const LocalizableText& text, std::string_view comment = {}) {
  (void)comment;
  return text.text();
}

}  // namespace Trelvani::Compat
