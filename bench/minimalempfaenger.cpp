// The minimal receiver as a program of its own, for the floor of a load run
// against a client built for Windows and run under Wine: a blocking receive
// and one main-queue hand-over per datagram, nothing else, through the same
// socket layer and main queue as the client.
//
//   trelvani-minimalempfaenger <port>
//
// Binds 127.0.0.1:<port>. A one-byte datagram "q" is answered with the number
// of datagrams handed over so far (8 bytes, little-endian); "x" ends the
// program. Every longer datagram counts as one move.
#include <Win32.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"

namespace P = TrelvaniDraht::Plattform;

int main(int argc, char** argv) {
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
