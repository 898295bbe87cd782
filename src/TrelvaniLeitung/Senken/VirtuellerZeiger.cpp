/*
 * Wires a steering for one screen of the given size to the injector that drops every call, so a
 * caller gets a complete steering object while nothing reaches the desktop.
 */
#include "TrelvaniLeitung/Senken/VirtuellerZeiger.h"

#include "TrelvaniLeitung/Senken/StummerEinspieler.h"

namespace TrelvaniLeitung::VirtuellerZeiger {

std::shared_ptr<TrelvaniFuehrung::Eingabefuehrung> neu(double breite, double hoehe, double kantenweg) {
  using namespace TrelvaniFuehrung;
  return std::make_shared<Eingabefuehrung>(std::make_shared<StummerEinspieler>(), Arbeitsbereich::einer(breite, hoehe),
                                           TastaturBauart::iso, KommandoZuordnung::strg, 1.0, kantenweg,
                                           Beschleunigungsgrenzen{0.14, 0.3, 1.0, 2.0}, true);
}

}  // namespace TrelvaniLeitung::VirtuellerZeiger
