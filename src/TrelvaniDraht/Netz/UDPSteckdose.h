#pragma once
// One bound dual-stack UDP socket with its own receive thread
// ("trelvani.udp.<port>"). The callbacks run on that thread.
//
// The thread sleeps in a blocking receive, so a datagram costs it one system
// call. The receive waits at most `wartezeit`, after which the loop looks at
// its flags again; schliesse and brichAb set the flags and wake the receive
// at once with an empty datagram the socket sends to itself, and should that
// be lost the loop still ends within one `wartezeit`. Nothing closes the
// socket while the thread may still use it: the handle is closed only after
// the thread has been joined, so a reused socket number can never reach this
// loop.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "Trelvani/Security/Crypto.h"
#include "TrelvaniDraht/Netz/Empfangsverluste.h"
#include "TrelvaniDraht/Netz/Plattform.h"

namespace TrelvaniDraht {

using Trelvani::SocketAddress;

class UDPSteckdose : public std::enable_shared_from_this<UDPSteckdose> {
 public:
  // Bytes are lent for the call only; a reply is sent back to the sender.
  using Datagramm = std::function<std::optional<Trelvani::Crypto::Bytes>(
      std::span<const std::uint8_t> bytes, const SocketAddress& absender, std::uint64_t mikrosekunden)>;
  using Ende = std::function<void(std::int32_t code)>;

  // Throws NetzFehler. Port 0 takes a free port; `port` holds the real one.
  static std::shared_ptr<UDPSteckdose> erzeuge(std::uint16_t port,
                                               const std::optional<std::string>& schnittstelle = std::nullopt);
  ~UDPSteckdose();
  UDPSteckdose(const UDPSteckdose&) = delete;
  UDPSteckdose& operator=(const UDPSteckdose&) = delete;

  // Set before starte, not changed afterwards.
  Datagramm beiDatagramm;
  Ende beiEnde;

  void starte();  // at most once
  // IPv4 destinations go out in their IPv4-mapped IPv6 form. True when the
  // whole datagram was sent. Any thread.
  bool sende(std::span<const std::uint8_t> bytes, const SocketAddress& an);
  // Ends the loop quietly (no beiEnde), waits for it and closes the socket.
  // Any thread, any number of times; the handle is closed once. Without
  // `handle` the number is only forgotten (it is no longer a socket).
  void schliesse(bool handle = true);
  // Makes the loop end as if the socket had failed: beiEnde(abgebrochen)
  // runs on the receive thread. The socket stays open until schliesse.
  void brichAb();

  // The code beiEnde reports after brichAb.
  static constexpr std::int32_t abbruchCode = Plattform::abgebrochen;

  // The longest a receive waits before the loop looks at its flags again.
  static constexpr std::chrono::milliseconds wartezeit{250};
  // The socket's receive buffer asked of the system (it may grant less):
  // room for what arrives while the receive thread is held up for a moment.
  static constexpr std::int32_t empfangspuffer = 1 << 20;

  // For tests: schliesse and brichAb send no wake-up, as if it were lost.
  void ohneWeckruf() { ohneWeckruf_.store(true); }

  const Plattform::Handle fd;
  const std::uint16_t port;
  std::int64_t empfangsfehler() const { return empfangsfehler_.load(); }
  // Datagrams lost to a receive that failed without harming the socket (one
  // larger than the buffer): counted, not errors.
  std::int64_t verworfen() const { return verluste_.anzahl(Empfangsverluste::Art::zuGross); }
  // ICMP reports about earlier sends that failed a receive: no datagram was
  // lost; counted apart.
  std::int64_t icmpMeldungen() const { return verluste_.anzahl(Empfangsverluste::Art::icmp); }

 private:
  UDPSteckdose(Plattform::Handle fd, std::uint16_t port) : fd(fd), port(port) {}
  void lauf();
  void wecke();
  void halteFaden();

  std::atomic<bool> laeuft_{true};
  std::atomic<bool> ohneWeckruf_{false};
  std::atomic<bool> abbruch_{false};
  std::atomic<std::int64_t> empfangsfehler_{0};
  Empfangsverluste verluste_;
  std::mutex schloss_;  // guards faden_ and geschlossen_
  std::thread faden_;
  bool geschlossen_ = false;
};

}  // namespace TrelvaniDraht
