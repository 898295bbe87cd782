#pragma once
// Maps the steering's points onto desktop pixels and back. Every monitor is
// divided by one reference scale (the primary monitor's), so the work area
// is the pixel layout shrunk uniformly and adjacent monitors stay adjacent;
// `deltafaktor` makes up for a monitor of another DPI.
#include <optional>

#include "TrelvaniFuehrung/Arbeitsbereich.h"
#include "TrelvaniWindowsRegeln/Koordinaten/WindowsDesktop.h"

namespace TrelvaniWindowsEingabe {

struct Punktraum {
  explicit Punktraum(TrelvaniWindowsRegeln::WindowsDesktop desktop);

  TrelvaniWindowsRegeln::WindowsDesktop desktop;
  double bezug = 1.0;  // reference pixels per point, > 0

  // One reference pixel in points.
  double rand() const { return 1.0 / bezug; }
  TrelvaniFuehrung::Punkt punkt(TrelvaniWindowsRegeln::Pixel p) const;
  // The nearest desktop pixel (half away from zero); none without monitors.
  std::optional<TrelvaniWindowsRegeln::Pixel> pixel(TrelvaniFuehrung::Punkt q) const;
  // The monitor's scale under q over the reference scale; 1.0 off any monitor.
  double deltafaktor(TrelvaniFuehrung::Punkt q) const;
  TrelvaniFuehrung::Arbeitsbereich arbeitsbereich() const;

  bool operator==(const Punktraum&) const = default;
};

}  // namespace TrelvaniWindowsEingabe
