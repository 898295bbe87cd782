#pragma once
// Host scroll points to fine wheel units (1/120 detent) and whole detents,
// carrying the remainders from step to step.
#include <cstdint>
#include <utility>

namespace TrelvaniFuehrung {

class Rollumrechner {
 public:
  static constexpr double vorgabePunkteJeRaste = 120.0;

  explicit Rollumrechner(double punkteJeRaste = vorgabePunkteJeRaste) : punkteJeRaste(punkteJeRaste) {}

  struct Ergebnis {
    std::int32_t fein = 0;
    std::int32_t rasten = 0;
    bool operator==(const Ergebnis&) const = default;
  };
  Ergebnis schritt(std::int16_t punkte);

  double punkteJeRaste;

 private:
  double restFein_ = 0;
  std::int32_t restRasten_ = 0;
};

}  // namespace TrelvaniFuehrung
