#pragma once
// The first link in front of every session's chain: the remote-pointer lock.
// While the lock is active it drops the host's pointer motion, drags, scrolls
// and button presses and counts them; button releases, keys and modifiers
// pass. The first event after the lock ran out releases it before it passes.
// Arming is the session's decision (local pointer use, a landing during a
// hold); the link only applies the lock it is given and reports each release
// through beiLoesung, where the session answers with its own log line.
//
// Main thread only, like the rest of the chain; the clock is the main
// queue's, the one the session arms the lock by.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Trelvani/Runtime/Clock.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniLeitung/Senken/MausSperre.h"

namespace TrelvaniLeitung {

class Sperrglied final : public TrelvaniFuehrung::EingabeSenke {
 public:
  Sperrglied(std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter, const Trelvani::Clock& uhr,
             double dauerSekunden = MausSperre::vorgabe);

  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) override;
  // False for an event the lock dropped; otherwise what the next link says.
  bool spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) override;
  void fokusVerloren(const std::string& grund) override;
  void hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) override;

  MausSperre& sperre() { return sperre_; }
  const MausSperre& sperre() const { return sperre_; }
  // Releases an armed lock and reports it with the count it dropped; nothing
  // when it is not armed.
  void loese(const std::string& warum);

  std::function<void(const std::string& warum, int verworfen)> beiLoesung;

 private:
  std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter_;
  const Trelvani::Clock& uhr_;
  MausSperre sperre_;
};

}  // namespace TrelvaniLeitung
