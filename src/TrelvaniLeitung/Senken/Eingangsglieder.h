#pragma once
// The two links every session plays into first, in this order:
//   Sperrglied (the remote-pointer lock) -> Halteglied (what is held down)
//   -> the chain of the input mode.
// The input chain builds them once in front of its logging sink; a session
// is handed them, plays into the head (`kopf`), arms and asks the lock and
// lets go of the held record when focus ends.
#include <memory>

#include "Trelvani/Runtime/Clock.h"
#include "TrelvaniLeitung/Senken/Halteglied.h"
#include "TrelvaniLeitung/Senken/Sperrglied.h"

namespace TrelvaniLeitung {

struct Eingangsglieder {
  std::shared_ptr<Sperrglied> sperre;     // the head
  std::shared_ptr<Halteglied> gehalten;  // behind the lock

  TrelvaniFuehrung::EingabeSenke& kopf() const { return *sperre; }

  // `uhr` must outlive the links (the main queue's clock).
  static Eingangsglieder vor(std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter, const Trelvani::Clock& uhr,
                             double sperrdauer = MausSperre::vorgabe) {
    Eingangsglieder g;
    g.gehalten = std::make_shared<Halteglied>(std::move(weiter));
    g.sperre = std::make_shared<Sperrglied>(g.gehalten, uhr, sperrdauer);
    return g;
  }
};

}  // namespace TrelvaniLeitung
