// What the waiting room pays each time it looks at a connection that has
// sent all of the longest TLS record but its last byte (the costliest
// connection a half-open flood can keep there): its first check (the record
// header and the bytes that have arrived), each later one (the bytes only),
// against a look at all of them.
#include <Win32.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniWindowsNetz/Prozess/Vorraum.h"

namespace {

namespace P = TrelvaniDraht::Plattform;
namespace Steckdose = TrelvaniDraht::Steckdose;

// One loopback connection whose accepted end holds 18436 unread bytes.
struct HalberSatz {
  P::Handle lauscher = Steckdose::lausche(0);
  Steckdose::Verbunden gegen = Steckdose::verbinde("127.0.0.1", Steckdose::eigenerPort(lauscher), std::nullopt, 5.0);
  P::Angenommen hier = P::nimmAn(lauscher);
  HalberSatz() {
    std::vector<std::uint8_t> satz = {0x16, 0x03, 0x01, 0x48, 0x00};
    satz.resize(5 + 0x4800 - 1, 0x5a);
    std::size_t weg = 0;
    while (weg < satz.size()) {
      const int n = ::send(gegen.fd, reinterpret_cast<const char*>(satz.data() + weg), static_cast<int>(satz.size() - weg), 0);
      if (n > 0) weg += static_cast<std::size_t>(n);
    }
    std::array<std::uint8_t, 5 + 0x4800> puffer{};
    while (P::schaue(hier.fd, puffer) < static_cast<std::int64_t>(satz.size())) {
    }
  }
  ~HalberSatz() {
    P::schliesse(hier.fd);
    P::schliesse(gegen.fd);
    P::schliesse(lauscher);
  }
};

void BM_VorraumStand(benchmark::State& state) {
  HalberSatz s;
  for (auto _ : state) {
    auto stand = TrelvaniWindowsNetz::Vorraum::stand(s.hier.fd);
    benchmark::DoNotOptimize(stand);
  }
}
BENCHMARK(BM_VorraumStand);

// Every later look, with the record's size known from its header.
void BM_VorraumStandWieder(benchmark::State& state) {
  HalberSatz s;
  std::size_t satz = 0;
  TrelvaniWindowsNetz::Vorraum::stand(s.hier.fd, satz);
  for (auto _ : state) {
    auto stand = TrelvaniWindowsNetz::Vorraum::stand(s.hier.fd, satz);
    benchmark::DoNotOptimize(stand);
  }
}
BENCHMARK(BM_VorraumStandWieder);

// The baseline: a look at every byte that has arrived.
void BM_BlickAufAlles(benchmark::State& state) {
  HalberSatz s;
  std::array<std::uint8_t, 5 + 0x4800> puffer{};
  for (auto _ : state) {
    auto n = P::schaue(s.hier.fd, puffer);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_BlickAufAlles);

}  // namespace

BENCHMARK_MAIN();
