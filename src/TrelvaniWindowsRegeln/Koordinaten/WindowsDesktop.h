#pragma once
// Pixels, monitors and the virtual desktop of Windows, and the conversion of
// desktop pixels to the 0...65535 values of an absolute SendInput move. Pure
// integer arithmetic; no system call.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace TrelvaniWindowsRegeln {

// A position in virtual-desktop pixels; the primary monitor's top-left is (0, 0).
struct Pixel {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const Pixel&) const = default;
};

struct Pixelrechteck {
  std::int64_t x = 0, y = 0, breite = 0, hoehe = 0;
  std::int64_t rechts() const { return x + breite; }
  std::int64_t unten() const { return y + hoehe; }
  bool enthaelt(Pixel p) const { return x <= p.x && p.x < rechts() && y <= p.y && p.y < unten(); }
  // Per axis raised to the left/top edge, then lowered to the last pixel; for
  // an empty rectangle the upper bound wins.
  Pixel geklemmt(Pixel p) const;
  bool operator==(const Pixelrechteck&) const = default;
};

// One monitor: its rectangle and effective DPI (96 is 100 %).
struct WindowsBildschirm {
  Pixelrechteck flaeche;
  std::int64_t dpi = 96;

  double skalierung() const { return static_cast<double>(dpi) / 96.0; }  // pixels per point
  std::pair<double, double> groesseInPunkten() const;
  // Monitor-relative points to a pixel of this monitor (clamped onto it).
  Pixel pixel(double ausPunktX, double ausPunktY) const;
  // The centre of pixel p in monitor-relative points.
  std::pair<double, double> punkt(Pixel p) const;
  bool operator==(const WindowsBildschirm&) const = default;
};

// How Windows may read a normalised coordinate back as a pixel.
enum class NormLesart { pixelflaechen, eckpixelGerundet, eckpixelAbgeschnitten };
inline constexpr std::array<NormLesart, 3> alleNormLesarten{NormLesart::pixelflaechen, NormLesart::eckpixelGerundet,
                                                            NormLesart::eckpixelAbgeschnitten};

// How a pixel becomes a normalised coordinate: one that reads back as the same
// pixel under every reading, or the pixel's centre.
enum class Normrundung { alleLesarten, pixelmitte };

namespace Normierung {
inline constexpr std::int64_t hoechstwert = 65535;
// Pixel index within an extent of `laenge` pixels to 0...65535.
std::int64_t wert(std::int64_t index, std::int64_t laenge, Normrundung rundung);
// 0...65535 back to a pixel index under one reading.
std::int64_t index(std::int64_t wert, std::int64_t laenge, NormLesart lesart);
}  // namespace Normierung

// The fraction of a pixel carried from one relative move to the next.
struct Deltarest {
  double x = 0, y = 0;
  bool operator==(const Deltarest&) const = default;
};

// SendInput mouse flags.
namespace Zeigerkennzeichen {
inline constexpr std::uint32_t bewegung = 0x1;
inline constexpr std::uint32_t virtuellerDesktop = 0x4000;
inline constexpr std::uint32_t absolut = 0x8000;
inline constexpr std::uint32_t absolutUeberDesktop = 0xC001;
}  // namespace Zeigerkennzeichen

// The virtual desktop: the monitors, the primary one first.
struct WindowsDesktop {
  std::vector<WindowsBildschirm> bildschirme;
  Normrundung rundung = Normrundung::alleLesarten;

  // The bounding rectangle; none without monitors.
  std::optional<Pixelrechteck> virtuell() const;
  // The first monitor containing p.
  std::optional<WindowsBildschirm> bildschirm(Pixel p) const;
  // p itself when on a monitor, else the nearest pixel of the nearest monitor
  // (ties go to the earlier one); none without monitors.
  std::optional<Pixel> naechster(Pixel p) const;
  // The absolute-move values of the nearest pixel.
  std::optional<std::pair<std::int64_t, std::int64_t>> normiert(Pixel p) const;
  std::optional<Pixel> pixel(std::int64_t ausNormiertX, std::int64_t ausNormiertY, NormLesart lesart) const;
  // A relative move in points from `von` at the start monitor's scale, with
  // the sub-pixel rest carried in `rest`.
  std::optional<Pixel> ziel(Pixel von, double punkteX, double punkteY, Deltarest& rest) const;

  bool operator==(const WindowsDesktop&) const = default;
};

}  // namespace TrelvaniWindowsRegeln
