#pragma once
// The back-off between attempts to listen again, and when to give up.
#include <cstdint>
#include <optional>
#include <set>

namespace TrelvaniLeitung::Lauscherregel {

// 0, 1, 2, 5, 10 s for attempts 0 to 4, then 30 s; 0 below 0.
double abstand(int versuch);
// False when the failed handle is no longer a socket (its code is in `ungueltig`).
bool darfSchliessen(std::int32_t fehler, const std::set<std::int32_t>& ungueltig);

struct Fehlerfolge {
  static constexpr int aufgebenNach = 5;

  std::optional<std::int32_t> letzter;
  int anzahl = 0;

  // True once the same code came `aufgebenNach` times in a row.
  bool fehler(std::int32_t code);
  void angenommen();
  bool operator==(const Fehlerfolge&) const = default;
};

}  // namespace TrelvaniLeitung::Lauscherregel
