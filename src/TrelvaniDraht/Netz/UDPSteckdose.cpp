#include "TrelvaniDraht/Netz/UDPSteckdose.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniDraht {

std::shared_ptr<UDPSteckdose> UDPSteckdose::erzeuge(std::uint16_t port, const std::optional<std::string>& schnittstelle) {
  const auto h = Steckdose::udp(port, schnittstelle);
  return std::shared_ptr<UDPSteckdose>(new UDPSteckdose(h, Steckdose::eigenerPort(h)));
}

void UDPSteckdose::starte() {
  std::thread([selbst = shared_from_this()] {
    Trelvani::ThreadName::set("trelvani.udp." + std::to_string(selbst->port));
    selbst->lauf();
    // The datagram handler may have sealed and opened on this thread.
    Trelvani::Crypto::releaseThreadState();
  }).detach();
}

void UDPSteckdose::lauf() {
  std::vector<std::uint8_t> puffer(2048, 0);
  while (laeuft_.load()) {
    auto [n, absender] = Plattform::empfange(fd, puffer);
    const auto jetzt = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    if (n < 1) {
      const std::int32_t code = WSAGetLastError();
      if (!laeuft_.load()) break;
      if (n == 0) continue;
      if (Plattform::steckdoseTot().count(code)) {
        TrelvaniLeitung::Protokoll::ereignis("udp.rx.down", {{"port", std::to_string(port)},
                                                             {"err", Plattform::fehlertext(code)},
                                                             {"errno", std::to_string(code)}});
        laeuft_.store(false);
        if (beiEnde) beiEnde(code);
        break;
      }
      const auto zahl = ++empfangsfehler_;
      if (zahl == 1 || zahl % 1000 == 0) {
        TrelvaniLeitung::Protokoll::ereignis("udp.rx.error", {{"port", std::to_string(port)},
                                                              {"err", Plattform::fehlertext(code)},
                                                              {"errno", std::to_string(code)},
                                                              {"n", std::to_string(zahl)}});
      }
      if (zahl % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (beiDatagramm) {
      const auto antwort = beiDatagramm(std::span<const std::uint8_t>(puffer.data(), static_cast<std::size_t>(n)),
                                        absender, jetzt);
      if (antwort) sende(*antwort, absender);
    }
  }
}

bool UDPSteckdose::sende(std::span<const std::uint8_t> bytes, const sockaddr_storage& an) {
  sockaddr_storage ziel = an;
  if (an.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(an);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = v4.sin_port;
    std::uint8_t* b = reinterpret_cast<std::uint8_t*>(&v6.sin6_addr);
    b[10] = 0xFF;
    b[11] = 0xFF;
    std::memcpy(b + 12, &v4.sin_addr, 4);
    ziel = {};
    std::memcpy(&ziel, &v6, sizeof v6);
  }
  const int laenge = ziel.ss_family == AF_INET ? static_cast<int>(sizeof(sockaddr_in)) : static_cast<int>(sizeof(sockaddr_in6));
  return Plattform::sende(fd, bytes, ziel, laenge) == static_cast<std::int64_t>(bytes.size());
}

void UDPSteckdose::schliesse() {
  laeuft_.store(false);
  Plattform::beendeBeideRichtungen(fd);
  Plattform::schliesse(fd);
}

}  // namespace TrelvaniDraht
