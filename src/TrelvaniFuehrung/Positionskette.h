#pragma once
// The pointer position the steering keeps inside its work area, moved by
// the work area's sliding move; each move reports what the edge cut off.
#include <optional>

#include "TrelvaniFuehrung/Arbeitsbereich.h"

namespace TrelvaniFuehrung {

struct KettenSchritt {
  Punkt position;
  // Requested target minus reached position, per axis.
  double abgeschnittenX = 0;
  double abgeschnittenY = 0;
  // The outer edge that cut the move.
  std::optional<Kante> kante;
  bool operator==(const KettenSchritt&) const = default;
};

class Positionskette {
 public:
  // Without a start, the centre of the work area's outline.
  Positionskette(Arbeitsbereich bereich, std::optional<Punkt> start, double rand);

  const Arbeitsbereich& bereich() const { return bereich_; }
  Punkt position() const { return position_; }
  double rand() const { return rand_; }

  Punkt setze(Punkt p);
  KettenSchritt bewege(double dx, double dy);
  // True when the position had to move.
  bool neuerBereich(Arbeitsbereich b);

 private:
  Arbeitsbereich bereich_;
  Punkt position_;
  double rand_;
};

}  // namespace TrelvaniFuehrung
