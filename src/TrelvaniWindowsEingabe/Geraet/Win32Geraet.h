#pragma once
// The injecting device over SendInput. Every record carries the program's
// own-input marker in its extra information, so the hooks can tell our own
// events from the local user's; all records of one operation go in one call.
#include "TrelvaniWindowsEingabe/Geraet/WindowsGeraet.h"

namespace TrelvaniWindowsEingabe {

class Win32Geraet : public WindowsGeraet {
 public:
  explicit Win32Geraet(std::uint64_t marke) : marke(marke) {}

  Pixel zeigerLesen() override;
  void zeigerAbsolut(std::int64_t normiertX, std::int64_t normiertY) override;
  void mausknopf(const Mausbefehl& befehl) override;
  void rad(std::int32_t senkrecht, std::int32_t waagrecht) override;
  void tasten(const std::vector<Eingabeschritt>& schritte) override;
  std::optional<bool> numlockAn() const override;
  std::optional<bool> gehalten(WindowsTaste taste) const override;
  std::optional<bool> gehalten(TrelvaniFuehrung::Mausknopf knopf) const override;

  const std::uint64_t marke;
};

}  // namespace TrelvaniWindowsEingabe
