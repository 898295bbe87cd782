// What the command file costs its reader as it grows: lines cut from the
// bytes as the reader reads them (64 KiB at a time), for 10^4 to 10^6 lines
// and for one long line that never ends; the reader thread delivering a
// whole file of lines to a queue that runs them at once; and the reader's
// idle cost over a large file that no longer changes (CPU time of the
// process over 100 looks at it).
//
// Linear reading shows as a time per line (items) and per byte that stays
// the same from 10^4 to 10^6 lines and from 1 to 60 MB.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "TrelvaniDraht/Befehle/Befehlsfolge.h"
#include "TrelvaniDraht/Befehle/Befehlsleser.h"

namespace {

namespace fs = std::filesystem;
using TrelvaniDraht::Befehlsfolge;

constexpr std::size_t stueck = 64 * 1024;

std::string zeilen(std::int64_t n) {
  std::string text;
  for (std::int64_t i = 0; i < n; ++i) text += "aufwachen " + std::to_string(i % 1000) + "\n";
  return text;
}

void folge(benchmark::State& state, const std::string& text) {
  std::size_t ergebnis = 0;
  for (auto _ : state) {
    Befehlsfolge f;
    for (std::size_t i = 0; i < text.size(); i += stueck) {
      ergebnis += f.weiter(std::string_view(text).substr(i, stueck)).zeilen.size();
    }
    benchmark::DoNotOptimize(ergebnis);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_FolgeZeilen(benchmark::State& state) {
  const auto text = zeilen(state.range(0));
  folge(state, text);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FolgeZeilen)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_FolgeLangeZeile(benchmark::State& state) {
  folge(state, std::string(static_cast<std::size_t>(state.range(0)) << 20, 'x'));
}
BENCHMARK(BM_FolgeLangeZeile)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

struct Ordner {
  fs::path pfad = fs::temp_directory_path() / ("trelvani-bench-" + std::to_string(std::random_device{}()));
  Ordner() { fs::create_directories(pfad); }
  ~Ordner() {
    std::error_code fehler;
    fs::remove_all(pfad, fehler);
  }
};

// The reader thread, from the file's rename into place until its last line
// has run on a queue that runs each line at once.
void BM_LeserDatei(benchmark::State& state) {
  Ordner ordner;
  const auto text = zeilen(state.range(0));
  const auto voll = (ordner.pfad / "voll.txt").string();
  const auto pfad = (ordner.pfad / "befehle.txt").string();
  std::atomic<std::int64_t> gelaufen{0};
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(voll, std::ios::binary | std::ios::trunc) << text;
    gelaufen = 0;
    TrelvaniDraht::Befehlsleser::starte(pfad, [&](const std::string&) { ++gelaufen; },
                                        [](std::function<void()> t) { t(); }, std::chrono::milliseconds(1));
    state.ResumeTiming();
    fs::rename(voll, pfad);
    while (gelaufen.load() < state.range(0)) std::this_thread::yield();
    state.PauseTiming();
    TrelvaniDraht::Befehlsleser::entferne(pfad);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LeserDatei)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 looks of the reader (1 ms apart) at a 60 MB one-line file that no
// longer changes: the process's CPU time over them.
void BM_LeserRuhe(benchmark::State& state) {
  Ordner ordner;
  const auto pfad = (ordner.pfad / "befehle.txt").string();
  TrelvaniDraht::Befehlsleser::starte(pfad, [](const std::string&) {}, [](std::function<void()> t) { t(); },
                                      std::chrono::milliseconds(1));
  fs::resize_file(pfad, std::uint64_t{60} << 20);
  std::this_thread::sleep_for(std::chrono::seconds(2));  // read once
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  TrelvaniDraht::Befehlsleser::entferne(pfad);
}
BENCHMARK(BM_LeserRuhe)->MeasureProcessCPUTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

// The reader logs what it passes over: as in the tests, no log file is
// written (none lands in the user's home).
int main(int argc, char** argv) {
  ::setenv("TRELVANI_TESTHOST", "1", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
