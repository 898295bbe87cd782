// Framing and decoding a stream of input packets on one core.
#include <benchmark/benchmark.h>

#include "Trelvani/Protocol/InputEventCodec.h"
#include "Trelvani/Protocol/PacketFramer.h"

using namespace Trelvani;

namespace {
// A typical mix: mostly pointer moves, some buttons, keys and scrolls.
std::vector<std::uint8_t> inputStream(std::size_t events) {
  // The kind of event follows from the index alone, so each run builds the same bytes. Of 16
  // consecutive events 11 are moves and five are a button press, its release, a key press, its
  // release and a scroll. With 4096 events that makes 2816 moves and 256 of each other kind.
  std::vector<std::uint8_t> stream;
  for (std::size_t i = 0; i < events; ++i) {
    const std::uint64_t ts = 1'700'000'000'000ull + i;
    InputEvent e = InputEvent::MouseMove{1.5f, -2.25f, ts};
    switch (i % 16) {
      case 5: e = InputEvent::MouseDown{MouseButton::left, 400, 300, ts}; break;
      case 6: e = InputEvent::MouseUp{MouseButton::left, 400, 300, ts}; break;
      case 9: e = InputEvent::KeyDown{0x00, EventFlags::shift, std::string("A"), ts}; break;
      case 10: e = InputEvent::KeyUp{0x00, EventFlags::shift, std::nullopt, ts}; break;
      case 13: e = InputEvent::Scroll{0, -3, ts}; break;
      default: break;
    }
    const auto bytes = toEventPacket(e).serialize();
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  return stream;
}
}  // namespace

static void BM_FrameAndDecodeInputStream(benchmark::State& state) {
  constexpr std::size_t kEvents = 4096;
  const auto stream = inputStream(kEvents);
  const std::size_t readSize = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // A fresh framer per pass, so no leftover bytes carry into the next one.
    PacketFramer framer;
    std::size_t decoded = 0;
    for (std::size_t at = 0; at < stream.size(); at += readSize) {
      // The last piece is cut to what remains of the stream. A packet split between two reads
      // stays in the framer until a later append completes it.
      framer.append({stream.data() + at, std::min(readSize, stream.size() - at)});
      // One read can complete several packets or none, so drain the framer before appending more.
      while (auto bytes = framer.nextPacket()) {
        const auto event = toInputEvent(EventPacket::deserialize(*bytes));
        benchmark::DoNotOptimize(event);
        ++decoded;
      }
    }
    // The count is of packets the framer handed out. A total other than 4096 marks the run as
    // failed, so a framing error can't pass as a good time.
    if (decoded != kEvents) state.SkipWithError("lost events");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEvents));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
// Read sizes: a TLS record's worth and one event at a time.
BENCHMARK(BM_FrameAndDecodeInputStream)->Arg(16384)->Arg(24);

static void BM_EncodeMouseMove(benchmark::State& state) {
  const InputEvent e = InputEvent::MouseMove{1.5f, -2.25f, 1'700'000'000'000ull};
  // Measures the conversion to a packet and its serialization together, including the buffers made
  // for each result.
  for (auto _ : state) benchmark::DoNotOptimize(toEventPacket(e).serialize());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_EncodeMouseMove);
BENCHMARK_MAIN();
