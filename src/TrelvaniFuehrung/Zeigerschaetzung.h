#pragma once
// The relative mode's bookkeeping: the bounds of the target's pointer
// acceleration, the box in which the real pointer must be when only
// relative moves reach it, and the trust in local path reports.
#include <cstdint>
#include <optional>
#include <utility>

#include "TrelvaniFuehrung/Arbeitsbereich.h"
#include "TrelvaniFuehrung/Positionskette.h"

namespace TrelvaniFuehrung {

struct Beschleunigungsgrenzen {
  double langsamBis = 0.14;  // points per ms below which a move is slow
  double kleinsterFaktorLangsam = 0.3;
  double kleinsterFaktor = 1.0;
  double groessterFaktor = 2.0;

  struct Faktoren {
    double kleinster = 0;
    double groesster = 0;
    bool operator==(const Faktoren&) const = default;
  };
  Faktoren faktoren(std::optional<double> geschwindigkeit) const {
    const bool schnell = geschwindigkeit && *geschwindigkeit >= langsamBis;
    return {schnell ? kleinsterFaktor : kleinsterFaktorLangsam, groessterFaktor};
  }
  bool operator==(const Beschleunigungsgrenzen&) const = default;
};

struct Wegvertrauen {
  double anteilOberflaeche = 0.0001;  // relative tolerance of a surface path
  double absolut = 0.5;               // points of uncertainty after an absolute report
  double schwelle = 2.0;              // half-extent below which a position counts as known
  bool operator==(const Wegvertrauen&) const = default;
};

enum class Wegart : std::uint8_t { ohneWeg = 0, relativRoh = 1, relativOberflaeche = 2, absolut = 3 };
inline std::optional<Wegart> wegart(std::uint8_t roh) {
  if (roh > 3) return std::nullopt;
  return static_cast<Wegart>(roh);
}

namespace Zeigerweg {
inline constexpr std::int32_t relativTeiler = 256;        // relative values in 1/256 point
inline constexpr std::int32_t absolutTeiler = 16777216;   // absolute values in 2^-24 of the area
}  // namespace Zeigerweg

class Zeigerschaetzung {
 public:
  static constexpr double toleranz = 0.5;

  // The whole reachable area.
  Zeigerschaetzung(const Arbeitsbereich& bereich, double rand);
  // The box spanned by two corners, held to the reachable area.
  Zeigerschaetzung(const Arbeitsbereich& bereich, double rand, Punkt von, Punkt bis);

  KettenSchritt bewege(double dx, double dy, double kleinster, double groesster);

  Punkt von, bis;
  Punkt kleinste() const { return kleinste_; }
  Punkt groesste() const { return groesste_; }
  bool waendeGeltenX() const { return waendeX_; }
  bool waendeGeltenY() const { return waendeY_; }

  Punkt halbeAusdehnung() const { return {(bis.x - von.x) * 0.5, (bis.y - von.y) * 0.5}; }
  Punkt mitte() const { return {(von.x + bis.x) * 0.5, (von.y + bis.y) * 0.5}; }
  bool sicherX() const { return waendeX_ && bis.x - von.x <= toleranz; }
  bool sicherY() const { return waendeY_ && bis.y - von.y <= toleranz; }
  bool sicher() const { return sicherX() && sicherY(); }

 private:
  Punkt kleinste_, groesste_;
  bool waendeX_ = false, waendeY_ = false;
};

}  // namespace TrelvaniFuehrung
