#pragma once
// The local clipboard as the synchronisation sees it: what a change found on
// it, and the device that writes text to it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace TrelvaniLeitung {

struct LokaleAblage {
  struct Text {
    std::string text;
  };
  struct OhneText {  // content without text; `art` names its kind
    std::string art;
  };
  struct ZuGross {  // text known to be at least this many bytes
    std::size_t bytes = 0;
  };
  struct Vertraulich {};
  struct Leer {};
  std::variant<Text, OhneText, ZuGross, Vertraulich, Leer> wert;
};

// A failed write, with the device's description of it.
struct AblageFehler {
  std::string beschreibung;
};

class ZwischenablageGeraet {
 public:
  using Fertig = std::function<void(std::optional<AblageFehler>)>;
  virtual ~ZwischenablageGeraet() = default;
  // Puts the text on the local clipboard and calls `fertig` once on the main
  // thread, without an error on success.
  virtual void schreibe(const std::string& text, Fertig fertig) = 0;
};

}  // namespace TrelvaniLeitung
