#pragma once
// The retry series for key and button releases that the steering still owes
// Windows. Every start or cancel of a series advances `marke`, so a retry
// scheduled for an older series recognises itself as stale. No clock: the
// owner schedules each Termin itself.
#include <cstdint>
#include <optional>
#include <vector>

namespace TrelvaniWindowsEingabe {

struct Nachversuche {
  struct Termin {
    std::int64_t marke = 0;
    std::int64_t versuch = 0;  // counts from 1
    double nach = 0;           // seconds after the previous step
    bool operator==(const Termin&) const = default;
  };

  std::vector<double> abstaende;  // seconds before each retry
  std::int64_t marke = 0;
  std::int64_t gemacht = 0;
  bool laeuft = false;

  // Delays 0.2, 0.5, 1.0, 2.0 and 5.0 s; series 0, idle.
  static Nachversuche vorgabe();

  // Starts a new series; none for an empty schedule.
  std::optional<Termin> neueSchuld();
  // A step of series `m` ran: `gesendet` whether it could inject, `offen`
  // the releases still owed. The next step, or none when the series ends.
  std::optional<Termin> gelaufen(std::int64_t m, bool gesendet, std::int64_t offen);
  // Ends the series; steps already scheduled become stale.
  void erledigt();
  // Whether a step of series `m` is still due.
  bool gilt(std::int64_t m) const { return laeuft && m == marke; }
};

}  // namespace TrelvaniWindowsEingabe
