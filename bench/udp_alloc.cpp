// Heap allocations per received pointer move on the client's receive path.
//
// A counting operator new for this binary only: every allocation made while
// the timed loop runs is counted, on any thread, and reported per datagram
// ("allocs/datagram"), in steady state: a warm-up first grows the main
// queue's ring and the UDP end's packet pool. The goal is 0. The figure is
// exact, the times are secondary.
//
//   BM_AllocClientUDPToSink: the client's UDP end opens and decodes a sealed
//     move and hands it to a main queue through the same weak-owner post the
//     client process installs; the queue then runs it into a counting sink.
//   BM_AllocSocketToSink: the same behind a real loopback socket and its
//     receive thread: send, socket, open, decode, hand-over, sink.
#include <benchmark/benchmark.h>

#include <Win32.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Network/UDPSourceAddress.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniLeitung/UDP/ClientUDP.h"

namespace {
std::atomic<std::uint64_t> allocations{0};
}

// GCC pairs the inlined malloc with the delete below and warns, wrongly.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace Trelvani;

namespace {

Crypto::Bytes exporter(std::uint8_t fill) { return Crypto::Bytes(32, fill); }

// A pointer move as the host sends it: dx, dy as two floats.
Crypto::Bytes moveBytes() { return EventPacket{0x01, 0, {0x00, 0x00, 0x48, 0x43, 0x00, 0x00, 0x96, 0x43}}.serialize(); }

// Stands in for the client process: the owner the hand-over holds weakly.
struct Sink {
  std::uint64_t moves = 0;
};

// The receiver the client process installs: one post per event to the main
// queue, holding its owner weakly; the packet goes back to the UDP end after use.
TrelvaniLeitung::ClientUDP::BeiEreignis handOver(MainQueue& queue, const std::shared_ptr<Sink>& sink,
                                                 TrelvaniLeitung::ClientUDP& udp) {
  return postIfAlive(queue, std::weak_ptr<Sink>(sink), [&udp](Sink& s, EventPacket& packet) {
    s.moves += packet.eventType == 0x01;
    udp.gibZurueck(std::move(packet));
  });
}

}  // namespace

static void BM_AllocClientUDPToSink(benchmark::State& state) {
  auto host = UDPAEADSession::fromExporter(exporter(5), true);
  TrelvaniLeitung::ClientUDP udp;
  const auto sender = SocketAddress::ipv4({192, 168, 1, 20}, 47266);
  udp.setze(exporter(5), {*UDPSourceAddress::from(sender)}, "192.168.1.20:47265");
  MainQueue queue;
  auto sink = std::make_shared<Sink>();
  udp.setzeBeiEreignis(handOver(queue, sink, udp));
  const auto move = moveBytes();

  constexpr std::size_t batch = 4096;
  std::vector<Crypto::Bytes> frames;
  // Steady state: the queue's ring and the packet pool have grown (one at a
  // time, as below: a drained large ring gives its memory back).
  for (std::size_t i = 0; i < batch; ++i) frames.push_back(*host->seal(UDPAEAD::Subtype::event, move));
  for (const auto& frame : frames) {
    udp.verarbeite(frame, sender, 0);
    queue.runUntilIdle();
  }
  const std::uint64_t warmedUp = sink->moves;
  std::size_t next = batch;
  std::uint64_t counted = 0;
  for (auto _ : state) {
    if (next == batch) {
      state.PauseTiming();
      frames.clear();
      for (std::size_t i = 0; i < batch; ++i) frames.push_back(*host->seal(UDPAEAD::Subtype::event, move));
      next = 0;
      state.ResumeTiming();
    }
    const auto before = allocations.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(udp.verarbeite(frames[next++], sender, 0));
    queue.runUntilIdle();
    counted += allocations.load(std::memory_order_relaxed) - before;
  }
  if (sink->moves - warmedUp != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("a move was lost");
  state.counters["allocs/datagram"] = static_cast<double>(counted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AllocClientUDPToSink);

static void BM_AllocSocketToSink(benchmark::State& state) {
  namespace P = TrelvaniDraht::Plattform;
  auto host = UDPAEADSession::fromExporter(exporter(6), true);
  auto udp = std::make_shared<TrelvaniLeitung::ClientUDP>();
  udp->setze(exporter(6), {*UDPSourceAddress::fromString("127.0.0.1")}, "127.0.0.1:47265");
  MainQueue queue;
  auto sink = std::make_shared<Sink>();
  udp->setzeBeiEreignis(handOver(queue, sink, *udp));

  auto socket = TrelvaniDraht::UDPSteckdose::erzeuge(0);
  socket->beiDatagramm = [udp](std::span<const std::uint8_t> bytes, const SocketAddress& from, std::uint64_t us) {
    return udp->verarbeite(bytes, from, us);
  };
  socket->starte();
  const auto out = P::oeffne(AF_INET, P::datagramm);
  const auto to = SocketAddress::ipv4({127, 0, 0, 1}, socket->port);
  const auto move = moveBytes();

  // Sent in bursts small enough for the socket buffer; every burst is waited
  // for at the sink before the next, so nothing is dropped.
  constexpr std::size_t burst = 64;
  std::vector<Crypto::Bytes> frames;
  std::uint64_t counted = 0;
  std::uint64_t sent = 0;
  auto sendBurst = [&] {
    for (const auto& frame : frames) P::sende(out, frame, to);
    sent += burst;
    while (sink->moves < sent) {
      if (queue.runUntilIdle() == 0) std::this_thread::yield();
    }
  };
  // Steady state: the queue's ring and the packet pool have grown.
  for (int i = 0; i < 8; ++i) {
    frames.clear();
    for (std::size_t j = 0; j < burst; ++j) frames.push_back(*host->seal(UDPAEAD::Subtype::event, move));
    sendBurst();
  }
  const std::uint64_t warmedUp = sent;
  for (auto _ : state) {
    state.PauseTiming();
    frames.clear();
    for (std::size_t i = 0; i < burst; ++i) frames.push_back(*host->seal(UDPAEAD::Subtype::event, move));
    state.ResumeTiming();
    const auto before = allocations.load(std::memory_order_relaxed);
    sendBurst();
    counted += allocations.load(std::memory_order_relaxed) - before;
  }
  sent -= warmedUp;
  socket->schliesse();
  P::schliesse(out);
  if (udp->zahlen().verworfen != 0) state.SkipWithError("a datagram was refused");
  state.SetItemsProcessed(static_cast<std::int64_t>(sent));
  state.counters["allocs/datagram"] = static_cast<double>(counted) / static_cast<double>(sent);
}
BENCHMARK(BM_AllocSocketToSink);

BENCHMARK_MAIN();
