#pragma once
// A loopback UDP socket connected to itself: one byte written wakes a thread
// that sleeps in WSAPoll on it.
#include <optional>

#include "TrelvaniDraht/Netz/Plattform.h"

namespace TrelvaniDraht {

class Wecker {
 public:
  // Nothing when the socket cannot be made.
  static std::optional<Wecker> erzeuge();

  void wecke() const;   // any thread
  void leere() const;   // drops every pending wake byte; returns at once when none
  void schliesse() const;

  Plattform::Handle lesen = Plattform::ungueltig;
  Plattform::Handle schreiben = Plattform::ungueltig;  // the same socket
};

}  // namespace TrelvaniDraht
