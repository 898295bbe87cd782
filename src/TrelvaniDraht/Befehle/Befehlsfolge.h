#pragma once
// The command-file line reader's state: how far the file has been read, the
// text after the last complete line, and how many polls in a row found no
// file. A value owned by one poll loop.
//
// Each byte is looked at once: new bytes are cut into lines as they come,
// and only the unfinished last line is kept. A line longer than
// `laengsteZeile` is never held whole: it is counted as skipped and its
// bytes are passed over up to its line feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Trelvani/Security/Crypto.h"

namespace TrelvaniDraht {

struct Befehlsfolge {
  static constexpr int zuruecksetzenNach = 3;
  static constexpr int endeNach = 20;
  static constexpr std::size_t laengsteZeile = 4096;  // bytes, with the line end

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
    std::size_t uebersprungen = 0;  // lines longer than `laengsteZeile`, not taken
  };

  // One poll step; never fails.
  Schritt schritt(const Lage& lage);
  // The file's bytes that follow the `gelesen` bytes taken so far (all or a
  // part of them); the file was there and readable.
  Schritt weiter(std::string_view neu);
  // The file was emptied or replaced: read from its start, a pending part
  // of a line dropped.
  void vonVorn();

  std::uint64_t gelesen = 0;
  std::string rest;
  bool uebergehen = false;  // inside a line too long to take, up to its line feed
  int fehltInFolge = 0;
};

}  // namespace TrelvaniDraht
