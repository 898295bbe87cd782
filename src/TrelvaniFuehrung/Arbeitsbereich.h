#pragma once
// The target desktop of the steering: screens as rectangles of points in one
// coordinate space (x to the right, y downwards), and the pure arithmetic on
// them that carries a pointer across adjacent screens.
#include <cstdint>
#include <optional>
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
  // Per axis raised to the left/top border, then lowered to the far border
  // minus `rand` (the far bound wins on a rectangle narrower than `rand`).
  Punkt geklemmt(Punkt p, double rand) const;
  bool operator==(const Rechteck&) const = default;
};

struct Bildschirm {
  std::string name;
  Rechteck flaeche;
  std::int32_t bildpunkteBreite = 0;
  std::int32_t bildpunkteHoehe = 0;
  std::int32_t ganzzahligeSkalierung = 1;
  std::int32_t drehung = 0;  // odd: turned a quarter, pixel width is bildpunkteHoehe

  // Pixels per point.
  double skalierung() const;
  // Factor for relative motion on a screen whose coordinates are pixels.
  double relativFaktor() const;
  bool operator==(const Bildschirm&) const = default;
};

enum class Kante : std::uint8_t { links = 0, rechts = 1, oben = 2, unten = 3 };

struct Arbeitsbereich {
  // Order matters: every lookup takes the first screen that fits.
  std::vector<Bildschirm> bildschirme;

  bool istLeer() const { return bildschirme.empty(); }
  // The bounding rectangle of all screens; (0, 0, 0, 0) without screens.
  Rechteck umriss() const;
  // One screen "einzeln" of that size at the origin.
  static Arbeitsbereich einer(double breite, double hoehe);

  bool enthaelt(Punkt p) const { return halter(p) != nullptr; }
  std::optional<Bildschirm> bildschirm(Punkt bei) const;
  Punkt geklemmt(Punkt p, double rand) const;
  // The move of a pointer from `von` by (dx, dy) that may cross from screen
  // to screen; the result always lies on a screen unless nothing holds it.
  Punkt gleite(Punkt von, double dx, double dy, double rand) const;
  // True when the point moved `rand` outwards across `kante` lies on no screen.
  bool istAussenkante(Kante kante, Punkt bei, double rand) const;

  bool operator==(const Arbeitsbereich&) const = default;

  // The first screen holding p, or null; no copy.
  const Bildschirm* halter(Punkt p) const;

 private:
  double gleiteAchse(bool waagrecht, double start, double ziel, double quer, double delta, double rand) const;
};

}  // namespace TrelvaniFuehrung
