#pragma once
// The target desktop of the steering: screens as rectangles of points in one
// coordinate space (x to the right, y downwards).
#include <cstdint>
#include <string>
#include <vector>

namespace TrelvaniFuehrung {

struct Punkt {
  double x = 0;
  double y = 0;
  bool operator==(const Punkt&) const = default;
};

// Half-open: x in [x, rechts), y in [y, unten).
struct Rechteck {
  double x = 0;
  double y = 0;
  double breite = 0;
  double hoehe = 0;
  double rechts() const { return x + breite; }
  double unten() const { return y + hoehe; }
  bool enthaelt(Punkt p) const { return x <= p.x && p.x < rechts() && y <= p.y && p.y < unten(); }
  bool operator==(const Rechteck&) const = default;
};

struct Bildschirm {
  std::string name;
  Rechteck flaeche;
  std::int32_t bildpunkteBreite = 0;
  std::int32_t bildpunkteHoehe = 0;
  std::int32_t ganzzahligeSkalierung = 1;
  std::int32_t drehung = 0;
  bool operator==(const Bildschirm&) const = default;
};

enum class Kante : std::uint8_t { links = 0, rechts = 1, oben = 2, unten = 3 };

struct Arbeitsbereich {
  std::vector<Bildschirm> bildschirme;

  bool istLeer() const { return bildschirme.empty(); }
  // The bounding rectangle of all screens; (0, 0, 0, 0) without screens.
  Rechteck umriss() const;
  // One screen "einzeln" of that size at the origin.
  static Arbeitsbereich einer(double breite, double hoehe);

  bool operator==(const Arbeitsbereich&) const = default;
};

}  // namespace TrelvaniFuehrung
