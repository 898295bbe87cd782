// TLS on loopback: handshake time of one connection, and bytes per second
// through one connection (client to server, through both connection threads).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "Trelvani/Security/SPKIPinning.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"
#include "TrelvaniDraht/TLS/TLSVerbindung.h"

using namespace TrelvaniDraht;

namespace {

// Held through a shared_ptr by the connection callbacks as well as the benchmark, so a late
// callback still finds it alive. The counters are changed under m and only grow.
struct Zustand {
  std::mutex m;
  std::condition_variable cv;
  int bereit = 0;
  int enden = 0;
  std::size_t empfangen = 0;

  // The condition runs with m held, so it may read the counters directly but must not call warte
  // or melde on the same object: the mutex is not recursive.
  template <typename P>
  void warte(P p) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return p(); });
  }
  template <typename F>
  void melde(F f) {
    {
      std::lock_guard<std::mutex> l(m);
      f();
    }
    cv.notify_all();
  }
};

std::shared_ptr<TLSKontext> kontext(bool server) {
  const auto paar = Identitaet::erzeugePEM(server ? "client" : "host");
  return std::make_shared<TLSKontext>(server, paar.zertifikatPEM, paar.schluesselPEM.view());
}

struct Leitung {
  std::shared_ptr<TLSVerbindung> server, client;
};

// Connecting before accepting works on one thread because the kernel completes the TCP connection
// in the listener's backlog. Port 0 lets the system pick a free port, which is then read back.
Leitung verbinde(const std::shared_ptr<TLSKontext>& s, const std::shared_ptr<TLSKontext>& c,
                 const std::shared_ptr<Zustand>& z) {
  const auto lauscher = Steckdose::lausche(0);
  const auto ziel = Steckdose::verbinde("127.0.0.1", Steckdose::eigenerPort(lauscher), std::nullopt, 3.0);
  const auto angenommen = Plattform::nimmAn(lauscher);
  Plattform::schliesse(lauscher);
  // Each end accepts only the other context's key. The pin is copied into the check, which
  // therefore does not refer to k later.
  auto pinVon = [](const TLSKontext& k) {
    return [pin = k.pin](std::span<const std::uint8_t> p) { return Trelvani::SPKIPinning::equal(p, pin); };
  };
  Leitung l{TLSVerbindung::erzeuge(s, angenommen.fd, angenommen.adresse, pinVon(*c)),
            TLSVerbindung::erzeuge(c, ziel.fd, ziel.adresse, pinVon(*s))};
  // Callbacks are set before either end starts, since a started connection may report at once.
  for (auto& v : {l.server, l.client}) {
    v->beiBereit = [z] { z->melde([&] { ++z->bereit; }); };
    v->beiEnde = [z](const TLSVerbindung::Ende&) { z->melde([&] { ++z->enden; }); };
  }
  l.server->beiDaten = [z](Trelvani::Crypto::Bytes b) { z->melde([&] { z->empfangen += b.size(); }); };
  l.server->starte();
  l.client->starte();
  return l;
}

}  // namespace

static void BM_TLSHandshakeLoopback(benchmark::State& state) {
  const auto s = kontext(true), c = kontext(false);
  for (auto _ : state) {
    auto z = std::make_shared<Zustand>();
    const auto l = verbinde(s, c, z);
    // Ends count too, so two failed handshakes (0 + 2) also finish the wait.
    z->warte([&] { return z->bereit + z->enden >= 2; });
    l.client->schliesse("bench");
    l.server->schliesse("bench");
    // Teardown lies inside the timed loop; creating the two contexts does not.
    z->warte([&] { return z->enden == 2; });
  }
}
BENCHMARK(BM_TLSHandshakeLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_TLSBytesThroughOneConnection(benchmark::State& state) {
  const auto s = kontext(true), c = kontext(false);
  auto z = std::make_shared<Zustand>();
  const auto l = verbinde(s, c, z);
  z->warte([&] { return z->bereit == 2; });
  const Trelvani::Crypto::Bytes block(static_cast<std::size_t>(state.range(0)), 0x5A);
  // Runs on across iterations, as empfangen does: with 64-byte blocks the third round waits for
  // 192.
  std::size_t gesendet = 0;
  for (auto _ : state) {
    l.client->sende(block);
    gesendet += block.size();
    z->warte([&] { return z->empfangen >= gesendet; });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(gesendet));
  l.client->schliesse("bench");
  // Only the client closes here; the server's end must follow from that.
  z->warte([&] { return z->enden == 2; });
}
BENCHMARK(BM_TLSBytesThroughOneConnection)->Arg(64)->Arg(16384)->Arg(1 << 20)->UseRealTime();
BENCHMARK_MAIN();
