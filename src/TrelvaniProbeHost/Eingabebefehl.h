#pragma once
// The command-file lines that send single input events to a client holding
// the focus, for checks that watch what arrives on the client's desktop:
//
//   klick links|rechts|mitte|x1|x2 [<anzahl 1-3>]   clicks of one button
//   taste-unten <code> [<bits>]                     a key-down with modifier bits
//   taste-oben <code> [<bits>]                      a key-up with modifier bits
//   modifier <bits>                                 the modifier bits change
//   bewege <dx> <dy>                                one relative pointer move
//
// Codes are host key codes (0-65535), bits the host's modifier bits (0-255),
// moves whole points (-32768 to 32767).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Trelvani/Domain/MouseButton.h"

namespace TrelvaniProbeHost {

class ProbeHostSitzung;

struct Eingabebefehl {
  struct Klick {
    Trelvani::MouseButton knopf = Trelvani::MouseButton::left;
    int anzahl = 1;
    bool operator==(const Klick&) const = default;
  };
  struct Taste {
    std::uint16_t code = 0;
    bool gedrueckt = false;
    std::uint32_t bits = 0;
    bool operator==(const Taste&) const = default;
  };
  struct Modifier {
    std::uint32_t bits = 0;
    bool operator==(const Modifier&) const = default;
  };
  struct Bewegung {
    std::int32_t dx = 0, dy = 0;
    bool operator==(const Bewegung&) const = default;
  };
  using Wert = std::variant<Klick, Taste, Modifier, Bewegung>;

  struct Lesung {
    bool erkannt = false;          // the line names one of these commands
    std::optional<Wert> befehl;    // absent when recognised but its arguments are not valid
    bool operator==(const Lesung&) const = default;
  };

  static Lesung lies(const std::string& zeile);
  // Sends the command through the session (nothing unless the client holds the focus).
  static void fuehreAus(const Wert& befehl, ProbeHostSitzung& sitzung);
};

}  // namespace TrelvaniProbeHost
