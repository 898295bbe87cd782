#pragma once
// Through which screen edge the client gives focus back: the edge opposite
// the one focus came in through first, then the other; edges already tried
// in this focus period and learned walls are passed over.
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/UUID.h"

namespace TrelvaniLeitung {

struct Abgaberegel {
  struct Abgeben {
    Trelvani::Edge kante;
    bool geraten = false;               // the arrival edge was not left or right
    std::optional<std::string> ausweicht;  // "wall" or "denied" when the preferred edge was passed over
    bool operator==(const Abgeben&) const = default;
  };
  struct Erschoepft {
    bool nurWaende = false;
    bool operator==(const Erschoepft&) const = default;
  };
  struct OhneFokus {
    bool operator==(const OhneFokus&) const = default;
  };
  struct Beschaeftigt {
    bool operator==(const Beschaeftigt&) const = default;
  };
  using Urteil = std::variant<Abgeben, Erschoepft, OhneFokus, Beschaeftigt>;

  std::optional<Trelvani::Edge> herkunft;
  std::optional<Trelvani::UUID> token;
  std::set<Trelvani::Edge> versucht;

  // Records a grant; false when the same token came back (a resumption).
  bool erworben(Trelvani::Edge kante, const std::optional<Trelvani::UUID>& neuesToken);
  void neuerAnlass() { versucht.clear(); }
  void gesendet(Trelvani::Edge kante) { versucht.insert(kante); }
  static std::optional<Trelvani::Edge> rueckweg(std::optional<Trelvani::Edge> von);
  Urteil urteile(bool hatFokus, bool kernAktiv, const std::set<Trelvani::Edge>& waende) const;
};

}  // namespace TrelvaniLeitung
