#pragma once
// Pressure of the pointer against one outer edge: cut-off movement adds up,
// and the first time the sum reaches the threshold the edge is reported once.
#include <optional>

#include "TrelvaniFuehrung/Eingabe.h"
#include "TrelvaniFuehrung/Positionskette.h"

namespace TrelvaniFuehrung {

class Kantendruck {
 public:
  // Depth in points, beyond the margin, of the zone along an outer edge in
  // which pressure drains instead of resetting.
  static constexpr double zone = 3.0;

  explicit Kantendruck(double schwelle) : schwelle(schwelle) {}

  // `inZone`: the pointer is still within the zone of the pressed edge;
  // `einwaerts`: how far this step moved away from that edge.
  std::optional<Kantenmeldung> schritt(const KettenSchritt& s, bool inZone, double einwaerts);
  void zuruecksetzen();

  std::optional<Kante> laufendeKante() const { return kante_; }
  double weg() const { return weg_; }

  double schwelle;

 private:
  std::optional<Kante> kante_;
  double weg_ = 0;
  bool gemeldet_ = false;
};

}  // namespace TrelvaniFuehrung
