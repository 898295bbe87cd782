#pragma once
// Whether input may be injected at start and whether a host is refused for
// want of an input path.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TrelvaniLeitung {

enum class Eingabeweg { autoWeg, dienst, protokoll };
// "auto", "dienst", "protokoll"; nothing for any other text.
std::optional<Eingabeweg> eingabeweg(std::string_view text);
std::string text(Eingabeweg weg);
const std::vector<Eingabeweg>& alleEingabewege();

struct EingabeRegel {
  enum class Start { einspielen, warten, nurMitschreiben, abbruch };

  static Start beimStart(Eingabeweg weg, bool dienstErreichbar);
  // "no-input", or nothing when the host may be served.
  static std::optional<std::string> abweisung(Eingabeweg weg, bool anbindung, bool bereit);
};

}  // namespace TrelvaniLeitung
