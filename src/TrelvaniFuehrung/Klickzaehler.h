#pragma once
// Multi-click counting from the host's button presses: a press continues
// the count when it is the same button, close enough and soon enough.
#include <cstdint>
#include <optional>

namespace TrelvaniFuehrung {

struct Klickergebnis {
  int zaehler = 0;
  std::optional<std::uint64_t> abstandMs;  // host time since the previous press
  bool operator==(const Klickergebnis&) const = default;
};

class Klickzaehler {
 public:
  std::uint64_t fristMs = 500;
  double toleranz = 5.0;

  // Presses only; zeitMs 0 means no time.
  Klickergebnis druecke(std::uint8_t knopf, double x, double y, std::uint64_t zeitMs);

 private:
  std::uint64_t letzteZeitMs_ = 0;
  std::uint8_t letzterKnopf_ = 0;
  double letzteX_ = 0, letzteY_ = 0;
  int letzterZaehler_ = 0;
};

}  // namespace TrelvaniFuehrung
