// The injecting path of a host pointer move: the Windows steering writing
// through SendInput (the stand-in on Linux), alone and behind the client's
// UDP end (sealed datagram in, SendInput out).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Trelvani/Network/UDPAEADSession.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "TrelvaniLeitung/Sitzung/Nachrichten.h"
#include "TrelvaniLeitung/UDP/ClientUDP.h"
#include "TrelvaniWindowsEingabe/Fuehrung/WindowsEingabefuehrung.h"
#include "TrelvaniWindowsEingabe/Geraet/Win32Geraet.h"
#include "TrelvaniWindowsRegeln/Haken/Ereignisrichter.h"
#ifndef _WIN32
#include "Win32Ersatz/Steuerung.h"
#endif

namespace {

namespace E = TrelvaniWindowsEingabe;
namespace R = TrelvaniWindowsRegeln;
using Trelvani::Crypto::Bytes;

std::shared_ptr<E::WindowsEingabefuehrung> fuehrung() {
  const R::WindowsDesktop zwei{{{{0, 0, 2560, 1440}, 144}, {{2560, 0, 1920, 1080}, 96}}};
  auto f = std::make_shared<E::WindowsEingabefuehrung>(std::make_shared<E::Win32Geraet>(R::Ereignisrichter::standardMarke),
                                                       zwei, R::TastaturBauart::iso, R::KommandoZiel::strg, 65.0);
  f->fokusErhalten(TrelvaniFuehrung::Punkt{800, 500});
  return f;
}

// The stand-in keeps every record; start afresh now and then.
void leere(benchmark::State& state, std::int64_t& seit) {
#ifndef _WIN32
  if (++seit < 100000) return;
  state.PauseTiming();
  Win32Ersatz::Steuerung::setzeEingabe(1200, 750);
  seit = 0;
  state.ResumeTiming();
#else
  (void)state;
  (void)seit;
#endif
}

Trelvani::SocketAddress absender() { return Trelvani::SocketAddress::ipv4({192, 168, 1, 20}, 47266); }

}  // namespace

// One host move of 2 points back and forth: one absolute SendInput record each.
static void BM_HostMoveToSendInput(benchmark::State& state) {
  auto f = fuehrung();
  const auto vorher = f->zaehler().zeigerGeschrieben;
  std::int64_t seit = 0;
  double dx = 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f->spiele(TrelvaniFuehrung::Eingabe::Bewegung{dx, 0}, 0));
    dx = -dx;
    leere(state, seit);
  }
  if (f->zaehler().zeigerGeschrieben - vorher != static_cast<std::int64_t>(state.iterations())) {
    state.SkipWithError("a move wrote no record");
  }
}
BENCHMARK(BM_HostMoveToSendInput);

// The whole client path: a sealed move datagram through the UDP end, the
// packet decoding and the steering into SendInput.
static void BM_DatagramToSendInput(benchmark::State& state) {
  auto host = Trelvani::UDPAEADSession::fromExporter(Bytes(32, 5), true);
  TrelvaniLeitung::ClientUDP udp;
  const auto sender = absender();
  udp.setze(Bytes(32, 5), {*Trelvani::UDPSourceAddress::from(sender)}, "192.168.1.20:47265");
  auto f = fuehrung();
  const auto vorher = f->zaehler().zeigerGeschrieben;
  udp.setzeBeiEreignis([&f](const Trelvani::EventPacket& paket) {
    if (const auto e = TrelvaniLeitung::Nachrichten::eingabe(paket)) f->spiele(*e, 0);
  });
  // Moves of +2 and -2 points (floats 2.0 and -2.0, little-endian).
  const Bytes hin = Trelvani::EventPacket{0x01, 0, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00}}.serialize();
  const Bytes her = Trelvani::EventPacket{0x01, 0, {0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00}}.serialize();
  constexpr std::size_t stapel = 4096;
  std::vector<Bytes> datagramme;
  std::size_t naechstes = stapel;
  std::int64_t seit = 0;
  for (auto _ : state) {
    if (naechstes == stapel) {
      state.PauseTiming();
      datagramme.clear();
      for (std::size_t i = 0; i < stapel; ++i) {
        datagramme.push_back(*host->seal(Trelvani::UDPAEAD::Subtype::event, i % 2 ? her : hin));
      }
      naechstes = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(udp.verarbeite(datagramme[naechstes++], sender, 0));
    leere(state, seit);
  }
  if (f->zaehler().zeigerGeschrieben - vorher != static_cast<std::int64_t>(state.iterations())) {
    state.SkipWithError("a datagram wrote no record");
  }
}
BENCHMARK(BM_DatagramToSendInput);

BENCHMARK_MAIN();
