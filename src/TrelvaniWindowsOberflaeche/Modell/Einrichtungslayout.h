#pragma once
// Where the set-up window's controls go: a pure function of the DPI and the
// optional parts shown. Measures are designed in 96-dpi units and scaled by
// rounding edges, so that neighbouring controls stay flush.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungsmodell.h"

namespace TrelvaniWindowsOberflaeche {

// The window's controls; the value is the control identifier.
enum class Einrichtungselement : int {
  status = 1001,
  host = 1002,
  eigenerName = 1003,
  hinweis = 1004,
  annahme = 1005,
  aktualisierung = 1006,
  laden = 1007,
  kopplungGruppe = 1010,
  kopplungFrage = 1011,
  kopplungZahl = 1012,
  stimmt = 1013,
  abbrechen = 1014,
  einstellungenGruppe = 1020,
  autostart = 1021,
  autostartHinweis = 1022,
  zwischenablage = 1023,
  zwischenablageHinweis = 1024,
  kommandoGruppe = 1030,
  kommandoStrg = 1031,
  kommandoWindows = 1032,
  gekoppelteGruppe = 1040,
  gekoppelteListe = 1041,
  gekoppelteKeine = 1042,
  entfernen = 1043,
};

// All 24 in declaration order (also the tab order).
const std::vector<Einrichtungselement>& alleElemente();
std::optional<Einrichtungselement> einrichtungselement(int kennung);
// Controls the user can act on (buttons, boxes, the list).
bool bedienbar(Einrichtungselement element);

// A rectangle in device pixels of the client area.
struct Fensterstelle {
  int x = 0;
  int y = 0;
  int breite = 0;
  int hoehe = 0;
  int rechts() const { return x + breite; }
  int unten() const { return y + hoehe; }
  // Shared inner area; touching rectangles do not intersect.
  bool schneidet(const Fensterstelle& b) const {
    return b.x < rechts() && x < b.rechts() && b.y < unten() && y < b.unten();
  }
  // `b` lies wholly inside, edges included.
  bool enthaelt(const Fensterstelle& b) const {
    return b.x >= x && b.y >= y && b.rechts() <= rechts() && b.unten() <= unten();
  }
  bool operator==(const Fensterstelle&) const = default;
};

struct Einrichtungslayout {
  static constexpr double breite96 = 460;
  static constexpr double rand = 16;
  static constexpr double zeile = 22;
  static constexpr double luecke = 8;

  int breite = 0;
  int hoehe = 0;
  std::map<Einrichtungselement, Fensterstelle> stellen;

  static Einrichtungslayout rechne(int dpi, bool hinweis, bool kopplung, bool autostartHinweis,
                                   bool zwischenablageHinweis, bool annahme, bool gekoppelte, bool aktualisierung);
  static Einrichtungslayout rechne(int dpi, const Einrichtungsansicht& ansicht);

  bool operator==(const Einrichtungslayout&) const = default;
};

}  // namespace TrelvaniWindowsOberflaeche
