#pragma once
// The link behind the lock: the record of what the host holds down. Every
// event it passes on updates the record first (a button or key pressed is
// held until its release; the last modifier bits played stand). When focus
// goes, the session lets go (lassLos) after the chain behind was told
// (fokusVerloren), and the record is emptied; that releases nothing itself,
// the links behind release what they injected.
//
// Main thread only, like the rest of the chain.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "TrelvaniFuehrung/EingabeSenke.h"

namespace TrelvaniLeitung {

class Halteglied final : public TrelvaniFuehrung::EingabeSenke {
 public:
  explicit Halteglied(std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter) : weiter_(std::move(weiter)) {}

  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) override;
  bool spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) override;
  void fokusVerloren(const std::string& grund) override;
  void hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) override;

  // Empties the record; when anything was held, logs "inject.release" with
  // the reason and what was held.
  void lassLos(const std::string& warum);

  const std::set<std::uint16_t>& tasten() const { return tasten_; }
  const std::set<std::uint8_t>& knoepfe() const { return knoepfe_; }
  std::uint32_t modifier() const { return modifier_; }

 private:
  void merke(const TrelvaniFuehrung::Eingabe& eingabe);

  std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter_;
  std::set<std::uint16_t> tasten_;
  std::set<std::uint8_t> knoepfe_;
  std::uint32_t modifier_ = 0;
};

}  // namespace TrelvaniLeitung
