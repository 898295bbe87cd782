/*
 * Passes the landing request on to Hauptband::landepunkt and adds the fixed gap zwischenraum, so
 * callers of berechne() do not choose it themselves.
 */
#include "TrelvaniLeitung/Senken/Landepunkt.h"

#include "TrelvaniLeitung/Sitzung/Hauptband.h"

namespace TrelvaniLeitung::Landepunkt {

TrelvaniFuehrung::Punkt berechne(const TrelvaniFuehrung::Arbeitsbereich& bereich, Trelvani::Edge kante, double lage,
                                 Trelvani::FocusPlacement landung, double restweg,
                                 std::optional<TrelvaniFuehrung::Punkt> austritt) {
  return Hauptband::landepunkt(bereich, kante, lage, landung, restweg, zwischenraum, austritt);
}

}  // namespace TrelvaniLeitung::Landepunkt
