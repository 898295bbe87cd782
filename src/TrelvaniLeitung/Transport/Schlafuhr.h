#pragma once
// Turns a running total of sleep time into sleep reports.
#include <optional>
#include <string_view>

namespace TrelvaniLeitung {

struct Schlafuhr {
  static constexpr double schwelle = 1.0;

  enum class Quelle { system, uhr };
  static constexpr std::string_view rawValue(Quelle q) { return q == Quelle::system ? "system" : "clock"; }
  static std::optional<Quelle> quelle(std::string_view text);

  struct Meldung {
    double sekunden = 0;
    bool angekuendigt = false;
    Quelle quelle = Quelle::uhr;
    bool operator==(const Meldung&) const = default;
  };

  explicit Schlafuhr(double schlafSumme) : summe(schlafSumme) {}

  void schlafAngekuendigt() { angekuendigt = true; }
  // Regular ticks: a report once at least `schwelle` more sleep has added up.
  std::optional<Meldung> probe(double schlafSumme);
  // The system reported a wake.
  std::optional<Meldung> aufgewacht(double schlafSumme);

  double summe;
  bool angekuendigt = false;
};

}  // namespace TrelvaniLeitung
