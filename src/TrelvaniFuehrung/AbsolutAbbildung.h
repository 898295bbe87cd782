#pragma once
// Points of the work area to the absolute axis values of an injecting device
// and back: (achsenMax + 1) steps per extent in both directions.
#include <cstdint>
#include <utility>

#include "TrelvaniFuehrung/Arbeitsbereich.h"

namespace TrelvaniFuehrung {

struct AbsolutAbbildung {
  Rechteck umriss;
  std::int32_t achsenMax = 65535;

  // Rounded half away from zero and held to 0…achsenMax.
  std::pair<std::int32_t, std::int32_t> achsenwerte(Punkt fuer) const;
  Punkt punkt(std::int32_t x, std::int32_t y) const;

  bool operator==(const AbsolutAbbildung&) const = default;
};

}  // namespace TrelvaniFuehrung
