// Cutting a computer or client name of growing size: each walk over the
// name must stay linear, so a name of a megabyte costs a thousand times one
// of a kilobyte, not a million times.
#include <benchmark/benchmark.h>

#include <string>

#include "Trelvani/Text/Graphemes.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungsmodell.h"
#include "TrelvaniWindowsRegeln/Namen/Rechnername.h"
#include "TrelvaniWindowsWerbung/Werbung/WerbungRegel.h"

namespace {

// `bytes` bytes of a name that mixes plain letters, an umlaut, a letter with
// a combining mark and an emoji joined by zero-width joiners.
std::string name(std::int64_t bytes) {
  static const std::string stueck = "buero-pc-\xC3\xA4-e\xCC\x81-\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7-";
  std::string aus;
  aus.reserve(static_cast<std::size_t>(bytes) + stueck.size());
  while (aus.size() < static_cast<std::size_t>(bytes)) aus += stueck;
  aus.resize(static_cast<std::size_t>(bytes));
  return aus;
}

void groessen(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {1'000, 10'000, 100'000, 1'000'000}) b->Arg(n);
  b->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
}

template <class Schnitt>
void miss(benchmark::State& state, Schnitt schnitt) {
  const std::string text = name(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(schnitt(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Zeichen(benchmark::State& s) { miss(s, [](const std::string& t) { return Trelvani::Text::characters(t); }); }
void BM_Zeichenzahl(benchmark::State& s) {
  miss(s, [](const std::string& t) { return Trelvani::Text::characterCount(t); });
}
// What the start does with the computer's DNS name.
void BM_Meldename(benchmark::State& s) {
  miss(s, [](const std::string& t) { return TrelvaniWindowsRegeln::Rechnername::meldename(t, std::nullopt, "windows-pc"); });
}
void BM_Netbios(benchmark::State& s) {
  miss(s, [](const std::string& t) { return TrelvaniWindowsRegeln::Rechnername::netbiosWeichtAb(t); });
}
void BM_Dienstname(benchmark::State& s) {
  miss(s, [](const std::string& t) { return TrelvaniWindowsWerbung::WerbungRegel::dienstname(t); });
}
void BM_Identitaetsname(benchmark::State& s) {
  miss(s, [](const std::string& t) { return TrelvaniWindowsNetz::WindowsClientProzess::identitaetsname(t); });
}
void BM_Startzeile(benchmark::State& s) {
  miss(s, [](const std::string& t) {
    return TrelvaniWindowsNetz::Konsolenzeilen::gesehenerName(t) +
           TrelvaniWindowsNetz::Konsolenzeilen::namensKuerzung(t).value_or("");
  });
}
// The tray's tooltip cut of a text that holds the name.
void BM_Kurzinfo(benchmark::State& s) {
  miss(s, [](const std::string& t) { return TrelvaniWindowsOberflaeche::Einrichtungsmodell::gekuerzt(t, 127); });
}

}  // namespace

BENCHMARK(BM_Zeichen)->Apply(groessen);
BENCHMARK(BM_Zeichenzahl)->Apply(groessen);
BENCHMARK(BM_Meldename)->Apply(groessen);
BENCHMARK(BM_Netbios)->Apply(groessen);
BENCHMARK(BM_Dienstname)->Apply(groessen);
BENCHMARK(BM_Identitaetsname)->Apply(groessen);
BENCHMARK(BM_Startzeile)->Apply(groessen);
BENCHMARK(BM_Kurzinfo)->Apply(groessen);

BENCHMARK_MAIN();
