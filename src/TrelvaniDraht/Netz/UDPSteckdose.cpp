#include "TrelvaniDraht/Netz/UDPSteckdose.h"

#include <Win32.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniDraht/Netz/Empfangsverluste.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniDraht {

std::shared_ptr<UDPSteckdose> UDPSteckdose::erzeuge(std::uint16_t port, const std::optional<std::string>& schnittstelle) {
  const auto h = Steckdose::udp(port, schnittstelle);
  // A blocking receive with a bounded wait: one call per datagram, and the
  // loop sees its flags at least once per `wartezeit` even without a wake-up.
  if (!Plattform::empfangsfrist(h, static_cast<std::int32_t>(wartezeit.count()))) {
    const std::int32_t code = WSAGetLastError();
    Plattform::schliesse(h);
    throw NetzFehler("UDP: keine Empfangsfrist", code);
  }
  // Moves that arrive while the receive thread is held up (the scheduler, a
  // slow hand-over) wait here instead of being dropped by the system; a
  // smaller grant is no error.
  Plattform::setze(h, SOL_SOCKET, SO_RCVBUF, empfangspuffer);
  return std::shared_ptr<UDPSteckdose>(new UDPSteckdose(h, Steckdose::eigenerPort(h)));
}

UDPSteckdose::~UDPSteckdose() {
  // The thread holds a strong reference while it runs, so it has ended or is
  // this very thread, which only leaves its loop after this: detaching it
  // leaves nothing it could still touch.
  if (faden_.joinable()) faden_.detach();
  if (!geschlossen_) Plattform::schliesse(fd);
}

void UDPSteckdose::starte() {
  std::lock_guard<std::mutex> sperre(schloss_);
  if (geschlossen_ || faden_.joinable()) return;
  faden_ = std::thread([selbst = shared_from_this()] {
    Trelvani::ThreadName::set("trelvani.udp." + std::to_string(selbst->port));
    selbst->lauf();
    // The datagram handler may have sealed and opened on this thread.
    Trelvani::Crypto::releaseThreadState();
  });
}

void UDPSteckdose::lauf() {
  std::vector<std::uint8_t> puffer(2048, 0);
  while (laeuft_.load()) {
    if (abbruch_.load()) {
      laeuft_.store(false);
      TrelvaniLeitung::Protokoll::ereignis("udp.rx.down", {{"port", std::to_string(port)},
                                                           {"err", Plattform::fehlertext(abbruchCode)},
                                                           {"errno", std::to_string(abbruchCode)}});
      if (beiEnde) beiEnde(abbruchCode);
      return;
    }
    auto [n, absender] = Plattform::empfange(fd, puffer);
    if (n < 1) {
      const std::int32_t code = n < 0 ? WSAGetLastError() : 0;
      if (!laeuft_.load()) return;
      // An empty datagram (the wake-up among them), the end of the bounded
      // wait, or a signal on this thread: look at the flags and receive again.
      if (n == 0 || code == Plattform::imGang || code == Plattform::zeitAbgelaufen || code == Plattform::unterbrochen) {
        continue;
      }
      if (Plattform::steckdoseTot().count(code)) {
        TrelvaniLeitung::Protokoll::ereignis("udp.rx.down", {{"port", std::to_string(port)},
                                                             {"err", Plattform::fehlertext(code)},
                                                             {"errno", std::to_string(code)}});
        laeuft_.store(false);
        if (beiEnde) beiEnde(code);
        return;
      }
      if (const auto art = Empfangsverluste::art(code)) {
        // The socket is fine: receive on at once, so that no sender can slow
        // the loop with oversized datagrams or provoked ICMP reports. A line
        // only when one is due.
        const auto jetzt = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
        if (verluste_.zaehle(*art, jetzt)) {
          const bool zuGross = *art == Empfangsverluste::Art::zuGross;
          TrelvaniLeitung::Protokoll::Felder felder{{"port", std::to_string(port)},
                                                    {"err", Plattform::fehlertext(code)},
                                                    {"errno", std::to_string(code)},
                                                    {"n", std::to_string(verluste_.anzahl(*art))}};
          if (zuGross) felder["reason"] = "too-large";
          TrelvaniLeitung::Protokoll::ereignis(zuGross ? "udp.rx.drop" : "udp.rx.icmp", felder);
        }
        continue;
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
    // Closed or aborted while this datagram waited: it is not handed on.
    if (!laeuft_.load() || abbruch_.load()) continue;
    if (beiDatagramm) {
      const auto jetzt = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count());
      const auto antwort = beiDatagramm(std::span<const std::uint8_t>(puffer).first(static_cast<std::size_t>(n)), absender, jetzt);
      if (antwort) sende(*antwort, absender);
    }
  }
}

void UDPSteckdose::wecke() {
  if (ohneWeckruf_.load()) return;
  // An empty datagram to itself ends the blocked receive; it is never handed
  // on. IPv4 loopback first (the socket is dual-stack), IPv6 where that fails.
  if (!sende({}, SocketAddress::ipv4({127, 0, 0, 1}, port))) {
    std::array<std::uint8_t, 16> eins{};
    eins[15] = 1;
    sende({}, SocketAddress::ipv6(eins, port));
  }
}

bool UDPSteckdose::sende(std::span<const std::uint8_t> bytes, const SocketAddress& an) {
  SocketAddress ziel = an;
  if (an.family == SocketAddress::Family::ipv4) {
    // The socket is IPv6: an IPv4 peer is reached at its mapped address.
    std::array<std::uint8_t, 16> abgebildet{};
    abgebildet[10] = 0xFF;
    abgebildet[11] = 0xFF;
    std::copy_n(an.bytes.begin(), 4, abgebildet.begin() + 12);
    ziel = SocketAddress::ipv6(abgebildet, an.port);
  }
  return Plattform::sende(fd, bytes, ziel) == static_cast<std::int64_t>(bytes.size());
}

void UDPSteckdose::halteFaden() {
  // With the lock held. The receive thread itself (a handler that closes its
  // own socket) cannot wait for itself: it ends right after the handler,
  // and holds the socket (`selbst`) until then, so it may be detached.
  if (!faden_.joinable()) return;
  if (faden_.get_id() == std::this_thread::get_id()) {
    faden_.detach();
  } else {
    faden_.join();
  }
}

void UDPSteckdose::schliesse(bool handle) {
  std::lock_guard<std::mutex> sperre(schloss_);
  if (geschlossen_) return;
  laeuft_.store(false);
  wecke();
  const bool vomFaden = faden_.joinable() && faden_.get_id() == std::this_thread::get_id();
  halteFaden();
  if (!handle) {
    geschlossen_ = true;
    return;
  }
  if (vomFaden) return;  // the destructor closes it once the thread has let go
  geschlossen_ = true;
  Plattform::schliesse(fd);
}

void UDPSteckdose::brichAb() {
  abbruch_.store(true);
  wecke();
}

}  // namespace TrelvaniDraht
