// The minimal receiver as a program of its own, for the floor of a load run
// against a client built for Windows and run under Wine: a blocking receive
// and one main-queue hand-over per datagram, nothing else, through the same
// socket layer and main queue as the client.
//
//   trelvani-minimalempfaenger <port>
//   trelvani-minimalempfaenger --schlaf
//     How late the main thread's linger of 200 us ends through the
//     high-resolution timer (Feinschlaf) and through a condition variable,
//     5000 times each: the quantiles in microseconds and the share late by
//     more than the rule's 50 us margin, as "key=value" lines.
//
// Binds 127.0.0.1:<port>. A one-byte datagram "q" is answered with the number
// of datagrams handed over so far (8 bytes, little-endian); "x" ends the
// program. Every longer datagram counts as one move.
#include <Win32.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniLeitung/UDP/Verweilregel.h"
#include "TrelvaniWindowsEingabe/Faden/Feinschlaf.h"

namespace P = TrelvaniDraht::Plattform;

namespace {

int schlafBoden() {
  using R = TrelvaniLeitung::Verweilregel;
  const auto dauer = std::chrono::nanoseconds(R::vorgabeAbstandNs - R::vorgabeSpielraumNs);
  const auto messe = [&](const char* n, const std::function<void()>& schlafe) {
    constexpr int mal = 5000;
    std::vector<double> spaet;
    int ueber = 0;
    for (int i = 0; i < mal; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      schlafe();
      const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0 - dauer).count();
      spaet.push_back(static_cast<double>(std::max<std::int64_t>(d, 0)) / 1e3);
      if (d > static_cast<std::int64_t>(R::vorgabeSpielraumNs)) ++ueber;
    }
    std::sort(spaet.begin(), spaet.end());
    std::printf("%s.lateUsP50=%.1f %s.lateUsP99=%.1f %s.lateUsMax=%.1f %s.overMarginPct=%.2f\n", n, spaet[mal / 2], n,
                spaet[mal * 99 / 100], n, spaet.back(), n, 100.0 * ueber / mal);
  };
  if (const auto fein = TrelvaniWindowsEingabe::Feinschlaf::erzeuge()) {
    messe("floor.sleep.precise", [&] { fein->sleepFor(dauer); });
  } else {
    std::printf("floor.sleep.precise=none\n");
  }
  std::mutex m;
  std::condition_variable cv;
  messe("floor.sleep.condvar", [&] {
    std::unique_lock<std::mutex> l(m);
    cv.wait_for(l, dauer);
  });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--schlaf") return schlafBoden();
  if (argc != 2) {
    std::fprintf(stderr, "usage: trelvani-minimalempfaenger <port>\n");
    return 64;
  }
  P::bereite();
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
  const auto h = P::oeffne(AF_INET, P::datagramm);
  if (!P::gueltig(h) || P::bindeAdresse(h, Trelvani::SocketAddress::ipv4({127, 0, 0, 1}, port)) != 0) {
    std::fprintf(stderr, "bind 127.0.0.1:%u failed: %d\n", static_cast<unsigned>(port), WSAGetLastError());
    return 1;
  }
  // The same receive buffer as the client's UDP socket asks for, so that
  // the two lose datagrams to the kernel on equal terms.
  P::setze(h, SOL_SOCKET, SO_RCVBUF, TrelvaniDraht::UDPSteckdose::empfangspuffer);
  Trelvani::MainQueue queue;
  std::uint64_t gezaehlt = 0;  // main thread
  std::thread empfang([&] {
    std::vector<std::uint8_t> puffer(2048);
    for (;;) {
      const auto [n, absender] = P::empfange(h, puffer);
      if (n < 1) continue;
      if (n == 1 && puffer[0] == 'x') break;
      if (n == 1 && puffer[0] == 'q') {
        // Answered from the main thread, after every move before it.
        queue.post([&, absender = absender] {
          std::uint8_t antwort[8];
          for (int i = 0; i < 8; ++i) antwort[i] = static_cast<std::uint8_t>(gezaehlt >> (8 * i));
          P::sende(h, antwort, absender);
        });
        continue;
      }
      std::uint32_t folge;
      std::memcpy(&folge, puffer.data(), sizeof folge);
      queue.post([&gezaehlt, folge] { gezaehlt += folge != 0xFFFFFFFFu; });
    }
    queue.post([&queue] { queue.stop(); });
  });
  queue.run();
  empfang.join();
  P::schliesse(h);
  std::printf("moves=%llu\n", static_cast<unsigned long long>(gezaehlt));
  return 0;
}
