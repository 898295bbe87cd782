#pragma once
// After a wake: whether to drop the standing connection and announce the
// service again.
#include <optional>

namespace TrelvaniLeitung::Aufwachregel {

inline constexpr double totzeit = 3.0;
inline constexpr double werbenAb = 1.0;

struct Urteil {
  bool verwirfVerbindung = false;
  bool wirbNeu = false;
  bool operator==(const Urteil&) const = default;
};

// `geschlafen`: seconds slept; `verbindungUeberSchlaf`: the sleep time the
// standing connection spans, nothing when none stands.
Urteil urteile(double geschlafen, std::optional<double> verbindungUeberSchlaf);

}  // namespace TrelvaniLeitung::Aufwachregel
