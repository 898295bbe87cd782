#pragma once
// What the desktop bolt needs of the input steering to hold input back: the
// pointer position it assumes, whether injected input holds anything down,
// and releasing held input now or settling the releases it still owes.
// The Windows input steering implements it. Main thread.
#include <cstdint>

#include "TrelvaniFuehrung/Arbeitsbereich.h"

namespace TrelvaniWindowsEingabe {

class Riegelfuehrung {
 public:
  virtual ~Riegelfuehrung() = default;
  // The pointer position the steering currently assumes, in points.
  virtual TrelvaniFuehrung::Punkt position() const = 0;
  // True while any key or mouse button is held down by injected input.
  virtual bool etwasUnten() const = 0;
  // Releases every key and button held by injected input; what cannot be
  // released now is kept as owed releases. Throws when injection fails.
  virtual void allesLoslassenUndMerken() = 0;
  // Sends the owed releases; the number still owed. Throws when injection fails.
  virtual std::int64_t begleicheSchuld() = 0;
};

}  // namespace TrelvaniWindowsEingabe
