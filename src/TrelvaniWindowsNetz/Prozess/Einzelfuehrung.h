#pragma once
// The logging input mode's steering: one fixed screen, a pointer that
// follows the host's relative moves within it, and an edge report when a
// move pushes past an outer edge. It injects nothing. Main thread only.
#include "TrelvaniFuehrung/EingabeSenke.h"

namespace TrelvaniWindowsNetz {

class Einzelfuehrung final : public TrelvaniFuehrung::EingabeSenke, public TrelvaniFuehrung::ZeigerQuelle {
 public:
  Einzelfuehrung(double breite, double hoehe);

  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) override;
  bool spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) override;
  void fokusVerloren(const std::string&) override {}

  TrelvaniFuehrung::Punkt position() const override { return position_; }
  bool positionBekannt() const override { return true; }
  TrelvaniFuehrung::Arbeitsbereich arbeitsbereich() const override { return bereich_; }

 private:
  void bewege(double dx, double dy);

  const TrelvaniFuehrung::Arbeitsbereich bereich_;
  TrelvaniFuehrung::Punkt position_;
};

}  // namespace TrelvaniWindowsNetz
