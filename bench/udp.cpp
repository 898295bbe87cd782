#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Trelvani/Network/UDPAEADChannel.h"
#include "Trelvani/Network/UDPAEADInbound.h"
#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniLeitung/UDP/ClientUDP.h"

using namespace Trelvani;

namespace {

// A pointer move as a stream packet: 16-byte header, 8-byte payload.
const Crypto::Bytes pointerMove = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8,
                                   0x00, 0x00, 0x48, 0x43, 0x00, 0x00, 0x96, 0x43};

Crypto::Bytes exporter(std::uint8_t fill) { return Crypto::Bytes(32, fill); }

SocketAddress peerAddress() { return SocketAddress::ipv4({192, 168, 1, 20}, 47266); }

}  // namespace

static void BM_SealPointerMove(benchmark::State& state) {
  auto session = UDPAEADSession::fromExporter(exporter(1), true);
  std::vector<std::uint8_t> frame(pointerMove.size() + UDPAEAD::overhead);
  for (auto _ : state) benchmark::DoNotOptimize(session->seal(UDPAEAD::Subtype::event, pointerMove, frame));
}
BENCHMARK(BM_SealPointerMove);

static void BM_OpenPointerMove(benchmark::State& state) {
  auto host = UDPAEADSession::fromExporter(exporter(2), true);
  auto client = UDPAEADSession::fromExporter(exporter(2), false);
  const auto frame = *host->seal(UDPAEAD::Subtype::event, pointerMove);
  for (auto _ : state) {
    const auto header = UDPAEAD::Header::parse(frame);
    benchmark::DoNotOptimize(client->open(*header, frame));
  }
}
BENCHMARK(BM_OpenPointerMove);

// The receive path of one move: source check, header, epoch, replay window,
// timed decryption into the filter's buffer, commit, statistics, then a look
// at the lent plaintext.
static void BM_ReceivePointerMove(benchmark::State& state) {
  auto host = UDPAEADSession::fromExporter(exporter(3), true);
  auto channel = std::make_shared<UDPAEADChannel>();
  const auto sender = peerAddress();
  channel->publish(UDPAEADSession::fromExporter(exporter(3), false), {*UDPSourceAddress::from(sender)});
  UDPAEADInbound inbound(channel);

  constexpr std::size_t batch = 4096;
  std::vector<Crypto::Bytes> frames;
  std::uint64_t moves = 0;
  std::uint64_t now = 1;
  std::size_t next = batch;
  for (auto _ : state) {
    if (next == batch) {
      state.PauseTiming();
      frames.clear();
      for (std::size_t i = 0; i < batch; ++i) frames.push_back(*host->seal(UDPAEAD::Subtype::event, pointerMove));
      next = 0;
      state.ResumeTiming();
    }
    const auto outcome = inbound.processLent(frames[next++], &sender, now += 1000);
    if (const auto* accepted = std::get_if<UDPAEADInbound::AcceptedView>(&outcome))
      if (!accepted->plaintext.empty() && (accepted->plaintext[0] == 0x01 || accepted->plaintext[0] == 0x04)) ++moves;
  }
  if (moves != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("a datagram was refused");
  state.counters["moves"] = static_cast<double>(moves);
}
BENCHMARK(BM_ReceivePointerMove)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole receive path of one move through the client's UDP end: filter,
// opening, stream-packet decoding, the type check and the hand-over into a
// counting sink.
static void BM_ClientUDPPointerMove(benchmark::State& state) {
  auto host = UDPAEADSession::fromExporter(exporter(4), true);
  TrelvaniLeitung::ClientUDP udp;
  const auto sender = peerAddress();
  udp.setze(exporter(4), {*UDPSourceAddress::from(sender)}, "192.168.1.20:47265");
  // A real stream packet this time: the client end decodes it.
  const auto move = EventPacket{0x01, 0, {0x00, 0x00, 0x48, 0x43, 0x00, 0x00, 0x96, 0x43}}.serialize();
  std::uint64_t moves = 0;
  udp.setzeBeiEreignis([&moves](const EventPacket& packet) { moves += packet.eventType == 0x01; });

  constexpr std::size_t batch = 4096;
  std::vector<Crypto::Bytes> frames;
  std::size_t next = batch;
  for (auto _ : state) {
    if (next == batch) {
      state.PauseTiming();
      frames.clear();
      for (std::size_t i = 0; i < batch; ++i) frames.push_back(*host->seal(UDPAEAD::Subtype::event, move));
      next = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(udp.verarbeite(frames[next++], sender, 0));
  }
  if (moves != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("a datagram was refused");
}
BENCHMARK(BM_ClientUDPPointerMove)->Repetitions(5)->ReportAggregatesOnly(true);

// The hand-over of one received move to the main thread: the post that the
// receive thread makes, and the main queue running it. Both on one thread, so
// this is the queue's own cost without any thread wake-up.
static void BM_MainQueueHandOver(benchmark::State& state) {
  MainQueue queue;
  std::uint64_t moves = 0;
  const EventPacket move{0x01, 0, {0x00, 0x00, 0x48, 0x43, 0x00, 0x00, 0x96, 0x43}};
  const auto burst = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < burst; ++i) {
      EventPacket copy = move;
      queue.post([&moves, packet = std::move(copy)] { moves += packet.eventType; });
    }
    queue.runUntilIdle();
  }
  state.SetItemsProcessed(state.iterations() * burst);
  benchmark::DoNotOptimize(moves);
}
BENCHMARK(BM_MainQueueHandOver)->Arg(1)->Arg(64);

BENCHMARK_MAIN();
