#pragma once
// The user interface's texts, in German and English.
#include <optional>
#include <string>
#include <string_view>

namespace TrelvaniWindowsOberflaeche {

enum class Sprache { de, en };

// A locale name lower-cased beginning with "de" is German; anything else,
// and no name, English.
Sprache spracheAus(const std::optional<std::string>& kennung);

enum class Textschluessel {
  andereSitzungTitel,
  andereSitzung,
};

struct Texte {
  Sprache sprache;
  std::string text(Textschluessel schluessel) const;
  // Marked text ("&" before an access key, "&&" for "&") as plain text.
  static std::string schlicht(std::string_view text);
};

}  // namespace TrelvaniWindowsOberflaeche
