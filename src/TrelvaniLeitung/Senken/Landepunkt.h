#pragma once
// Where the pointer lands when focus arrives: at least min(120, display
// width / 3) away from the edge it came through, further in by the overshoot.
#include <optional>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "TrelvaniFuehrung/Arbeitsbereich.h"

namespace TrelvaniLeitung::Landepunkt {

inline constexpr double zwischenraum = 65.0;

TrelvaniFuehrung::Punkt berechne(const TrelvaniFuehrung::Arbeitsbereich& bereich, Trelvani::Edge kante, double lage,
                                 Trelvani::FocusPlacement landung, double restweg,
                                 std::optional<TrelvaniFuehrung::Punkt> austritt);

}  // namespace TrelvaniLeitung::Landepunkt
