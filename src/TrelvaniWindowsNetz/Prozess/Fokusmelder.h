#pragma once
// A link of the logging input mode's chain, in front of the steering: it
// reports focus to the window, taken after the next link took it, lost after
// it let go. Main thread, like the rest of the chain.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TrelvaniFuehrung/EingabeSenke.h"

namespace TrelvaniWindowsNetz {

class Fokusmelder final : public TrelvaniFuehrung::EingabeSenke {
 public:
  Fokusmelder(std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter, std::function<void(bool)> beiFokus)
      : weiter_(std::move(weiter)), beiFokus_(std::move(beiFokus)) {}

  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) override;
  bool spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) override;
  void fokusVerloren(const std::string& grund) override;
  void hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) override;

 private:
  std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter_;
  std::function<void(bool)> beiFokus_;
};

}  // namespace TrelvaniWindowsNetz
