#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"

#include <cctype>

namespace TrelvaniWindowsOberflaeche {

Sprache spracheAus(const std::optional<std::string>& kennung) {
  if (!kennung || kennung->size() < 2) return Sprache::en;
  const char a = static_cast<char>(std::tolower(static_cast<unsigned char>((*kennung)[0])));
  const char b = static_cast<char>(std::tolower(static_cast<unsigned char>((*kennung)[1])));
  return a == 'd' && b == 'e' ? Sprache::de : Sprache::en;
}

std::string Texte::text(Textschluessel schluessel) const {
  const bool de = sprache == Sprache::de;
  switch (schluessel) {
    case Textschluessel::andereSitzungTitel: return "Trelvani";
    case Textschluessel::andereSitzung:
      return de ? "Trelvani läuft auf diesem PC schon unter einem anderen Konto. Der Mac kann immer nur ein Konto "
                  "zugleich steuern: dort ist er gerade verbunden."
                : "Trelvani is already running under another account on this PC. The Mac can control only one "
                  "account at a time, and it is connected there.";
  }
  return {};
}

std::string Texte::schlicht(std::string_view text) {
  std::string aus;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      aus += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      aus += '&';
      ++i;
    }
  }
  return aus;
}

}  // namespace TrelvaniWindowsOberflaeche
