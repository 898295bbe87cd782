#pragma once
// Geometry over the client's work area: its main screen, the size reported
// to the host, the height at which the pointer leaves, and the landing point
// when focus arrives.
#include <optional>
#include <utility>

#include "Trelvani/Domain/DesktopGeometry.h"
#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Protocol/FocusMessages.h"
#include "TrelvaniFuehrung/Arbeitsbereich.h"

namespace TrelvaniLeitung::Hauptband {

using TrelvaniFuehrung::Arbeitsbereich;
using TrelvaniFuehrung::Punkt;
using TrelvaniFuehrung::Rechteck;

// The screen at the origin, else the one whose corner is nearest to it.
std::optional<int> hauptIndex(const Arbeitsbereich& a);
Rechteck haupt(const Arbeitsbereich& a);
std::pair<double, double> groesse(const Arbeitsbereich& a);
std::optional<Trelvani::DesktopGeometry> geometrie(const Arbeitsbereich& a);
// The height sent to the host with an edge report.
double abgabehoehe(const Arbeitsbereich& a, Punkt p);
Punkt landepunkt(const Arbeitsbereich& a, Trelvani::Edge kante, double lage, Trelvani::FocusPlacement landung,
                 double restweg, double zwischenraum, std::optional<Punkt> austritt);

}  // namespace TrelvaniLeitung::Hauptband
