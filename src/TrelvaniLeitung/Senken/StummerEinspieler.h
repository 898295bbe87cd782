#pragma once
// An injector that injects nothing: the logging input mode runs the whole
// road from the host to the log without touching the desktop.
#include "TrelvaniFuehrung/EingabeSenke.h"

namespace TrelvaniLeitung {

class StummerEinspieler final : public TrelvaniFuehrung::Einspieler {
 public:
  std::int32_t achsenMax() const override { return 65535; }
  void zeigerAbsolut(std::int32_t, std::int32_t) override {}
  void zeigerRelativ(std::int32_t, std::int32_t) override {}
  void knopf(std::uint16_t, bool) override {}
  void taste(std::uint16_t, bool) override {}
  void rollen(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
  void allesLoslassen() override {}
};

}  // namespace TrelvaniLeitung
