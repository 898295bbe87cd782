/*
 * Builds the input chain from back to front, because each link takes the one behind it at
 * construction: first the steering, then the links before it, then the head, and last the front
 * links that sessions play into. The logging chain makes its own steering over a silent player,
 * while the injecting chain wraps the one it is given. In both, that one steering also serves as
 * the pointer source, so position reads and played moves share its state.
 */
#include "TrelvaniWindowsNetz/Prozess/Eingabekette.h"

#include <cmath>

#include "Trelvani/Runtime/IfAlive.h"
#include "TrelvaniFuehrung/Eingabefuehrung.h"
#include "TrelvaniLeitung/Senken/StummerEinspieler.h"
#include "TrelvaniWindowsNetz/Prozess/Fokusmelder.h"

namespace TrelvaniWindowsNetz {

namespace E = TrelvaniWindowsEingabe;
namespace F = TrelvaniFuehrung;
using Trelvani::ifAlive;
using Trelvani::ifAliveOr;

Eingabekette baueProtokollkette(Trelvani::MainQueue& queue, const Protokollangaben& a) {
  auto fuehrung = std::make_shared<F::Eingabefuehrung>(
      std::make_shared<TrelvaniLeitung::StummerEinspieler>(), F::Arbeitsbereich::einer(a.breite, a.hoehe),
      F::TastaturBauart::iso, F::KommandoZuordnung::strg, 1.0, a.kantenweg,
      F::Beschleunigungsgrenzen{0.14, 0.3, 1.0, 2.0}, true);
  // The head plays through this link, while click counts and pointer position come straight from
  // the steering behind it.
  auto melder = std::make_shared<Fokusmelder>(fuehrung, a.beiFokus);
  Eingabekette kette;
  kette.kopf = std::make_shared<TrelvaniLeitung::ProtokollSenke>(melder, fuehrung, "log");
  kette.kopf->zaehleKlicksVon(fuehrung);
  kette.eingang = TrelvaniLeitung::Eingangsglieder::vor(kette.kopf, queue.clock(), a.sperrdauer);
  kette.zeiger = fuehrung;
  return kette;
}

namespace {

// What the pointer proof reads of the steering and the system cursor. The
// steering is held weakly: the proof never keeps it alive.
Zeigerbeleg::Zugriff belegzugriff(const Systemangaben& a) {
  using W = E::WindowsEingabefuehrung;
  const std::weak_ptr<W> f = a.fuehrung;
  Zeigerbeleg::Zugriff z;
  // Once the steering is gone, these calls fall back to nothing done, a default point, zero counts
  // and no pixel, so a zero count alone does not prove a living steering.
  z.verarbeiteHand = ifAlive(f, [](W& fuehrung) { fuehrung.verarbeiteHand(); });
  z.position = ifAliveOr(f, F::Punkt{}, [](W& fuehrung) { return fuehrung.position(); });
  z.zeigerGeschrieben =
      ifAliveOr(f, std::int64_t{0}, [](W& fuehrung) -> std::int64_t { return fuehrung.zaehler().zeigerGeschrieben; });
  z.handZeiger = ifAliveOr(f, std::int64_t{0}, [](W& fuehrung) -> std::int64_t { return fuehrung.zaehler().handZeiger; });
  z.pixel = ifAliveOr(f, std::optional<Zeigerbeleg::Pixel>{}, [](W& fuehrung, F::Punkt p) { return fuehrung.raum().pixel(p); });
  if (a.zeigerLesen) {
    // Captures its own copy of the reader, since the proof outlives the reference to the settings.
    z.zeigerLesen = [lesen = a.zeigerLesen]() -> std::optional<Zeigerbeleg::Pixel> {
      const auto p = lesen();
      if (!p) return std::nullopt;
      // Halves round away from zero: 99.5 gives 100, -99.5 gives -100.
      return Zeigerbeleg::Pixel{std::llround(p->x), std::llround(p->y)};
    };
  }
  z.zeigerSetzen = a.zeigerSetzen;
  return z;
}

}  // namespace

Eingabekette baueSystemkette(Trelvani::MainQueue& queue, const Systemangaben& a) {
  Eingabekette kette;
  kette.riegel = std::make_shared<E::Desktopriegel>(a.fuehrung, a.fuehrung);
  // The link the head will play into; the proof, when wanted, slips in between head and bolt, so
  // this must be settled before the head is built.
  std::shared_ptr<F::EingabeSenke> weiter = kette.riegel;
  if (a.zeigerbeleg) {
    kette.beleg = std::make_shared<Zeigerbeleg>(queue, kette.riegel, belegzugriff(a));
    weiter = kette.beleg;
  }
  kette.kopf = std::make_shared<TrelvaniLeitung::ProtokollSenke>(weiter, a.fuehrung, "sendinput");
  kette.eingang = TrelvaniLeitung::Eingangsglieder::vor(kette.kopf, queue.clock(), a.sperrdauer);
  kette.zeiger = a.fuehrung;
  return kette;
}

}  // namespace TrelvaniWindowsNetz
