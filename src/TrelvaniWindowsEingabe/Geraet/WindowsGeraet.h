#pragma once
// The device below the Windows input steering: where injected input enters
// Windows and where the real cursor and the physical key and button state
// are read back. Main thread.
#include <Win32Fehler.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TrelvaniFuehrung/Eingabe.h"
#include "TrelvaniWindowsRegeln/Koordinaten/WindowsDesktop.h"
#include "TrelvaniWindowsRegeln/Tasten/WindowsTastenfuehrung.h"

namespace TrelvaniWindowsEingabe {

using TrelvaniWindowsRegeln::Eingabeschritt;
using TrelvaniWindowsRegeln::Pixel;
using TrelvaniWindowsRegeln::WindowsTaste;

// A failed device operation; `angenommen` is how many records of a batch
// Windows took (none when the failure was no injection).
// Text: `was` " fehler=" `code`, then " angenommen=" and the count if known.
struct Geraetefehler : Win32Fehler::Fehlschlag<> {
  Geraetefehler(std::string was, std::uint32_t code, std::optional<std::int64_t> angenommen = std::nullopt);
  std::optional<std::int64_t> angenommen;
  bool operator==(const Geraetefehler& o) const {
    return Fehlschlag::operator==(o) && angenommen == o.angenommen;
  }
};

// One button command: the SendInput mouse flags and mouse data.
struct Mausbefehl {
  std::uint32_t kennzeichen = 0;
  std::uint32_t daten = 0;
  Mausbefehl(std::uint32_t kennzeichen, std::uint32_t daten) : kennzeichen(kennzeichen), daten(daten) {}
  Mausbefehl(TrelvaniFuehrung::Mausknopf knopf, bool gedrueckt);
  bool operator==(const Mausbefehl&) const = default;
};

class WindowsGeraet {
 public:
  virtual ~WindowsGeraet() = default;
  // All may throw Geraetefehler.
  virtual Pixel zeigerLesen() = 0;
  virtual void zeigerAbsolut(std::int64_t normiertX, std::int64_t normiertY) = 0;
  virtual void mausknopf(const Mausbefehl& befehl) = 0;
  virtual void rad(std::int32_t senkrecht, std::int32_t waagrecht) = 0;
  virtual void tasten(const std::vector<Eingabeschritt>& schritte) = 0;
  // The physical state; none: cannot be read.
  virtual std::optional<bool> numlockAn() const { return std::nullopt; }
  virtual std::optional<bool> gehalten(WindowsTaste) const { return std::nullopt; }
  virtual std::optional<bool> gehalten(TrelvaniFuehrung::Mausknopf) const { return std::nullopt; }
};

}  // namespace TrelvaniWindowsEingabe
