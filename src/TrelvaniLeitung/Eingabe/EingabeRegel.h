#pragma once
// Whether input may be injected at start and whether a host is refused for
// want of an input path.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TrelvaniLeitung {

// How input reaches the local machine: through the injecting service when it
// can be reached ("auto"), only through it ("dienst"), or only into the log.
// Not the client's input mode of its settings record.
enum class Einspielweg { autoWeg, dienst, protokoll };
// "auto", "dienst", "protokoll"; nothing for any other text.
std::optional<Einspielweg> einspielweg(std::string_view text);
std::string text(Einspielweg weg);
const std::vector<Einspielweg>& alleEinspielwege();

struct EingabeRegel {
  enum class Start { einspielen, warten, nurMitschreiben, abbruch };

  static Start beimStart(Einspielweg weg, bool dienstErreichbar);
  // "no-input", or nothing when the host may be served.
  static std::optional<std::string> abweisung(Einspielweg weg, bool anbindung, bool bereit);
};

}  // namespace TrelvaniLeitung
