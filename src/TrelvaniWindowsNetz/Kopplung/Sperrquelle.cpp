/*
 * Reads the input desktop's name, converts it from UTF-16 to UTF-8 and derives the lock state from
 * it; a failed read or an empty name gives unknown, not unlocked.
 */
#include "TrelvaniWindowsNetz/Kopplung/Sperrquelle.h"

#include <cstdint>
#include <string>

#include "CTRWinSchutz/CTRWinSchutz.h"
#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsNetz::Sperrquelle {

using TrelvaniEinrichtungRegeln::Sperrzustand;

Sperrzustand urteile(const std::optional<std::string>& desktop) {
  if (!desktop || desktop->empty()) return Sperrzustand::unbekannt;
  std::string klein;
  for (const char c : *desktop) klein += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return klein == "default" ? Sperrzustand::frei : Sperrzustand::gesperrt;
}

Sperrzustand system() {
  std::uint16_t name[64] = {};
  if (trws_eingabedesktop(name, 64) != 0) return Sperrzustand::unbekannt;
  std::size_t n = 0;
  while (n < 64 && name[n] != 0) ++n;
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t z = name[i];
    if (z >= 0xD800 && z <= 0xDBFF && i + 1 < n && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
      // `++i` skips the second half. An unpaired half becomes the replacement character.
      z = 0x10000 + ((z - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      ++i;
    } else if (z >= 0xD800 && z <= 0xDFFF) {
      z = Trelvani::Text::kReplacementCharacter;
    }
    Trelvani::Text::appendUtf8(text, z);
  }
  return urteile(text);
}

}  // namespace TrelvaniWindowsNetz::Sperrquelle
