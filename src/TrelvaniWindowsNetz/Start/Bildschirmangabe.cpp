/*
 * Splits the text at each x and accepts it only when exactly two pieces parse as whole numbers
 * within the limits.
 */
#include "TrelvaniWindowsNetz/Start/Bildschirmangabe.h"

#include <vector>

#include "TrelvaniWindowsNetz/Start/Ganzzahl.h"

namespace TrelvaniWindowsNetz::Bildschirmangabe {

std::optional<Bildschirmgroesse> lies(const std::string& text) {
  std::vector<std::string> stuecke(1);
  for (char c : text) {
    if (c == 'x' || c == 'X') {
      stuecke.emplace_back();
    } else {
      stuecke.back() += c;
    }
  }
  // "1920x1080" gives two pieces, "1920" one and "1x2x3" three; "1920x" passes here and fails on
  // its empty second piece.
  if (stuecke.size() != 2) return std::nullopt;
  const auto breite = Ganzzahl::lies(stuecke[0]);
  const auto hoehe = Ganzzahl::lies(stuecke[1]);
  if (!breite || !hoehe || *breite < 1 || *breite > groessteSeite || *hoehe < 1 || *hoehe > groessteSeite) {
    return std::nullopt;
  }
  return Bildschirmgroesse{static_cast<double>(*breite), static_cast<double>(*hoehe)};
}

}  // namespace TrelvaniWindowsNetz::Bildschirmangabe
