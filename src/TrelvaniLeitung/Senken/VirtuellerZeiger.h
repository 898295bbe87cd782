#pragma once
// A steering over the silent injector on a single screen.
#include <memory>

#include "TrelvaniFuehrung/Eingabefuehrung.h"

namespace TrelvaniLeitung::VirtuellerZeiger {

std::shared_ptr<TrelvaniFuehrung::Eingabefuehrung> neu(double breite, double hoehe, double kantenweg);

}  // namespace TrelvaniLeitung::VirtuellerZeiger
