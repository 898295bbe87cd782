// The bulk channel's reader: full-size data frames cut from a stream that
// arrives in socket-sized pieces, and the encoder.
#include <benchmark/benchmark.h>

#include "Trelvani/Host/Transfer/BulkFramer.h"

using namespace Trelvani;

namespace {

// Encodes the frames back to back as they would stand on the wire, numbered from 0, with the same
// body in each.
std::vector<std::uint8_t> stream(std::size_t frames, std::size_t body) {
  BulkFrame f;
  f.body.assign(body, 0x5A);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < frames; ++i) {
    f.seq = static_cast<std::uint32_t>(i);
    const auto bytes = BulkFramer::encode(f);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

void readFrames(benchmark::State& state) {
  const auto bytes = stream(8, static_cast<std::size_t>(state.range(0)));
  // The pieces ignore frame boundaries, so the reader has to carry an unfinished frame from one
  // consume to the next. The last piece is cut to what is left.
  const std::size_t piece = 16 * 1024;
  for (auto _ : state) {
    BulkFrameReader reader;
    std::size_t n = 0;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      n += reader.consume(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at))).size();
    benchmark::DoNotOptimize(n);
  }
  // Counts the encoded bytes, framing included, whereas encodeFrame counts the body alone.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(readFrames)->Arg(4096)->Arg(BulkFrame::maxBody);

// Encodes the same frame each time; filling the body stays outside the timed loop.
void encodeFrame(benchmark::State& state) {
  BulkFrame f;
  f.body.assign(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(BulkFramer::encode(f));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}
BENCHMARK(encodeFrame)->Arg(BulkFrame::maxBody);

}  // namespace
BENCHMARK_MAIN();
