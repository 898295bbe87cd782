#pragma once
// The command-file line reader's state: how far the file has been read, the
// text after the last complete line, and how many polls in a row found no
// file. A value owned by one poll loop.
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Security/Crypto.h"

namespace TrelvaniDraht {

struct Befehlsfolge {
  static constexpr int zuruecksetzenNach = 3;
  static constexpr int endeNach = 20;

  // What one poll of the file found.
  struct Inhalt {
    Trelvani::Crypto::Bytes bytes;  // the whole file
  };
  struct NichtLesbar {};
  struct Fehlt {};
  using Lage = std::variant<Inhalt, NichtLesbar, Fehlt>;

  struct Schritt {
    std::vector<std::string> zeilen;  // trimmed, lower case, non-empty, in order
    bool endet = false;
  };

  // One poll step; never fails.
  Schritt schritt(const Lage& lage);

  std::size_t gelesen = 0;
  std::string rest;
  int fehltInFolge = 0;
};

}  // namespace TrelvaniDraht
