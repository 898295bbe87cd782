// The client's cost of one host pointer move after the receive path: through
// the platform-free steering (position chain, edge pressure, absolute axes)
// into a recording injector, alone and behind the logging sink as the
// logging input mode runs it. Add BM_ReceivePointerMove (bench_udp) for the
// client's cost per move.
#include <benchmark/benchmark.h>

#include <memory>

#include "TrelvaniFuehrung/Eingabefuehrung.h"
#include "TrelvaniLeitung/Senken/ProtokollSenke.h"

using namespace TrelvaniFuehrung;

namespace {

struct Aufnahme final : Einspieler {
  std::int64_t absolut = 0, relativ = 0, sonst = 0, letzteX = 0;
  std::int32_t achsenMax() const override { return 65535; }
  void zeigerAbsolut(std::int32_t x, std::int32_t) override {
    ++absolut;
    letzteX = x;
  }
  void zeigerRelativ(std::int32_t, std::int32_t) override { ++relativ; }
  void knopf(std::uint16_t, bool) override { ++sonst; }
  void taste(std::uint16_t, bool) override { ++sonst; }
  void rollen(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { ++sonst; }
  void allesLoslassen() override { ++sonst; }
};

std::shared_ptr<Eingabefuehrung> fuehrung(const std::shared_ptr<Aufnahme>& geraet) {
  auto f = std::make_shared<Eingabefuehrung>(geraet, Arbeitsbereich::einer(1920, 1080), TastaturBauart::iso,
                                             KommandoZuordnung::strg, 1.0, 65.0,
                                             Beschleunigungsgrenzen{0.14, 0.3, 1.0, 2.0}, true);
  f->beiKante = [](const Kantenmeldung&) {};
  f->fokusErhalten(Punkt{960, 540});
  return f;
}

}  // namespace

// Back and forth inside the screen: one absolute write per move.
static void BM_SteeringPointerMove(benchmark::State& state) {
  auto geraet = std::make_shared<Aufnahme>();
  auto f = fuehrung(geraet);
  const Eingabe hin = Eingabe::Bewegung{12.5, 3.0}, her = Eingabe::Bewegung{-12.5, -3.0};
  std::uint64_t zeit = 1;
  bool vor = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f->spiele(vor ? hin : her, ++zeit));
    vor = !vor;
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(geraet->letzteX);
}
BENCHMARK(BM_SteeringPointerMove);

// Pressed against the outer edge: cut, pressure pass-on and the edge test.
static void BM_SteeringPointerMoveAtTheEdge(benchmark::State& state) {
  auto geraet = std::make_shared<Aufnahme>();
  auto f = fuehrung(geraet);
  f->spiele(Eingabe::Bewegung{5000, 0}, 1);
  const Eingabe raus = Eingabe::Bewegung{4.0, 0.5}, zurueck = Eingabe::Bewegung{0, -0.5};
  std::uint64_t zeit = 1;
  bool vor = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f->spiele(vor ? raus : zurueck, ++zeit));
    vor = !vor;
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(geraet->relativ);
}
BENCHMARK(BM_SteeringPointerMoveAtTheEdge);

// The logging input mode's chain: logging sink, then the steering.
static void BM_LoggingChainPointerMove(benchmark::State& state) {
  auto geraet = std::make_shared<Aufnahme>();
  auto f = fuehrung(geraet);
  TrelvaniLeitung::ProtokollSenke senke(f, f, "log");
  senke.zaehleKlicksVon(f);
  const Eingabe hin = Eingabe::Bewegung{12.5, 3.0}, her = Eingabe::Bewegung{-12.5, -3.0};
  std::uint64_t zeit = 1;
  bool vor = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(senke.spiele(vor ? hin : her, ++zeit));
    vor = !vor;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggingChainPointerMove);

BENCHMARK_MAIN();
