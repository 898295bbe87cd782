#pragma once
// One host input event as the steering replays it, and the small values that
// travel with it between the session and the steering.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "TrelvaniFuehrung/Arbeitsbereich.h"

namespace TrelvaniFuehrung {

struct Eingabe {
  struct Bewegung {  // relative move in points
    double dx = 0, dy = 0;
    bool operator==(const Bewegung&) const = default;
  };
  struct Ziehen {  // relative move with button `taste` held
    std::uint8_t taste = 0;
    double dx = 0, dy = 0;
    bool operator==(const Ziehen&) const = default;
  };
  struct Maustaste {  // x, y: the host's pointer, only for multi-click judging
    std::uint8_t taste = 0;
    bool gedrueckt = false;
    double x = 0, y = 0;
    bool operator==(const Maustaste&) const = default;
  };
  struct Rollen {
    std::int64_t dx = 0, dy = 0;
    bool operator==(const Rollen&) const = default;
  };
  struct Taste {
    std::uint16_t code = 0;
    bool gedrueckt = false;
    std::uint32_t modifier = 0;
    std::optional<std::string> zeichen;
    bool operator==(const Taste&) const = default;
  };
  struct Modifier {
    std::uint32_t bits = 0;
    bool operator==(const Modifier&) const = default;
  };
  struct Sondertaste {
    std::uint8_t nummer = 0;
    bool gedrueckt = false;
    bool wiederholung = false;
    std::uint32_t modifier = 0;
    bool operator==(const Sondertaste&) const = default;
  };

  using Wert = std::variant<Bewegung, Ziehen, Maustaste, Rollen, Taste, Modifier, Sondertaste>;
  Wert wert;

  template <typename T>
  Eingabe(T w) : wert(std::move(w)) {}  // NOLINT: every case converts to the record

  template <typename T>
  const T* als() const {
    return std::get_if<T>(&wert);
  }

  bool operator==(const Eingabe&) const = default;
};

// Whether local mouse use drops this host event: pointer motion, drags,
// wheel and button presses. A release always passes, so that nothing the
// host pressed stays down. The pointer lock and the Windows steering both
// ask this.
inline bool weichtDerHand(const Eingabe& e) {
  if (const auto* m = e.als<Eingabe::Maustaste>()) return m->gedrueckt;
  return e.als<Eingabe::Bewegung>() || e.als<Eingabe::Ziehen>() || e.als<Eingabe::Rollen>();
}

// The host's settings for the client's input handling.
struct HostVorgabe {
  std::optional<double> doppelklickSekunden;
  std::optional<bool> zeichenweg;
  bool operator==(const HostVorgabe&) const = default;
};

// The kind of a local input device.
enum class Geraeteklasse : std::uint8_t { zeiger = 1, tastatur = 2 };
inline std::optional<Geraeteklasse> geraeteklasse(std::uint8_t roh) {
  if (roh == 1) return Geraeteklasse::zeiger;
  if (roh == 2) return Geraeteklasse::tastatur;
  return std::nullopt;
}

// A mouse button by its wire number 0…4; `evdev` is its Linux button code.
enum class Mausknopf : std::uint8_t { links = 0, rechts = 1, mitte = 2, zurueck = 3, vor = 4 };
inline std::optional<Mausknopf> mausknopf(std::uint8_t leitung) {
  if (leitung > 4) return std::nullopt;
  return static_cast<Mausknopf>(leitung);
}
inline std::uint16_t evdev(Mausknopf k) { return static_cast<std::uint16_t>(0x110 + static_cast<int>(k)); }

// The pointer pushed against an outer edge past the threshold.
struct Kantenmeldung {
  Kante kante = Kante::links;
  Punkt position;
  double restweg = 0;
  bool operator==(const Kantenmeldung&) const = default;
};

}  // namespace TrelvaniFuehrung
