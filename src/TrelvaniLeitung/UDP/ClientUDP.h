#pragma once
// The client's end of the sealed event channel. The receive thread hands it
// every datagram; the main thread installs the keys of the control connection
// and withdraws them when that connection's session ends.
//
// Only pointer moves (0x01) and drags (0x04) are taken from datagrams; every
// other packet type must come over the TLS stream. Echo requests are answered
// with a sealed echo response, and nothing else is ever sealed here.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Network/SocketAddress.h"
#include "Trelvani/Network/UDPAEADChannel.h"
#include "Trelvani/Network/UDPAEADInbound.h"
#include "Trelvani/Network/UDPSourceAddress.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "Trelvani/Security/Crypto.h"

namespace TrelvaniLeitung {

class ClientUDP {
 public:
  struct Zahlen {
    std::int64_t geoeffnet = 0;     // datagrams the filter accepted
    std::int64_t echoAnfragen = 0;  // accepted echo requests
    std::int64_t ereignisse = 0;    // accepted moves and drags, with or without a receiver
    std::int64_t verworfen = 0;     // datagrams the filter dropped
    std::int64_t falscherTyp = 0;   // accepted event datagrams whose payload was refused
    bool operator==(const Zahlen&) const = default;
  };
  // Called on the receive thread; it must hand the packet to the main thread.
  // The packet is the receiver's to keep: it can be moved into the hand-over,
  // and given back with `gibZurueck` once it has been used.
  using BeiEreignis = std::function<void(Trelvani::EventPacket&&)>;
  // Monotonic nanoseconds (filter budget and drop-line throttle) and wall-clock
  // microseconds since 1970 (the echo's answer time).
  using UhrNs = std::function<std::uint64_t()>;
  using UhrUs = std::function<std::uint64_t()>;

  explicit ClientUDP(UhrNs monoton = {}, UhrUs wand = {});
  ClientUDP(const ClientUDP&) = delete;
  ClientUDP& operator=(const ClientUDP&) = delete;

  // Installs the keys derived from a control connection's UDP exporter value,
  // with the peer's known addresses and its name for the log. Main thread.
  // Gives the serial of the installed session, which only `widerrufe` with
  // that serial can withdraw; nothing when no session was installed: a value
  // that is not 32 bytes (any earlier session is withdrawn), or keys that were
  // installed before (the channel is left as it was).
  std::optional<std::uint64_t> setze(Trelvani::Crypto::ByteView exporter,
                                     std::vector<Trelvani::UDPSourceAddress> startadressen, const std::string& name);
  // Withdraws the session that `setze` installed with this serial; a newer
  // session stays. Main thread.
  void widerrufe(std::uint64_t serial);

  // One received datagram, on the receive thread, one call at a time. The
  // result is a reply to send back to `absender`.
  std::optional<Trelvani::Crypto::Bytes> verarbeite(Trelvani::Crypto::ByteView datagramm,
                                                   const Trelvani::SocketAddress& absender, std::uint64_t empfangenUs);

  // A packet the receiver has finished with, any thread: the next datagram's
  // packet reuses its payload memory, so a steady stream of moves allocates
  // nothing. At most `vorratGroesse` are kept.
  void gibZurueck(Trelvani::EventPacket&& paket);
  static constexpr std::size_t vorratGroesse = 256;

  Zahlen zahlen() const;
  const std::shared_ptr<Trelvani::UDPAEADChannel>& kanal() const { return kanal_; }
  // Set before the socket starts receiving.
  void setzeBeiEreignis(BeiEreignis handler);
  std::string gegenName() const;
  void setzeGegenName(std::string name);

 private:
  void merkeAbsender(const Trelvani::SocketAddress& absender);
  // The receiver installed last; re-read under the lock only after a change.
  const BeiEreignis* empfaenger();

  std::shared_ptr<Trelvani::UDPAEADChannel> kanal_;
  Trelvani::UDPAEADInbound eingang_;
  UhrNs monoton_;
  UhrUs wand_;

  // Receive thread only.
  std::optional<std::string> letzterAbsender_;
  Trelvani::SocketAddress letzterAbsenderRoh_;
  std::shared_ptr<const BeiEreignis> empfaenger_;
  std::uint64_t empfaengerStand_ = 0;

  // Counted on the receive thread, read anywhere: no lock per datagram.
  struct Zaehler {
    std::atomic<std::int64_t> geoeffnet{0}, echoAnfragen{0}, ereignisse{0}, verworfen{0}, falscherTyp{0};
  };
  static void zaehle(std::atomic<std::int64_t>& zahl) { zahl.fetch_add(1, std::memory_order_relaxed); }
  Zaehler zaehler_;

  // Payload buffers given back, taken by the receive thread.
  Trelvani::EventPacket::Bytes nimmPuffer();
  std::mutex vorratSchloss_;
  std::vector<Trelvani::EventPacket::Bytes> vorrat_;

  mutable std::mutex schloss_;  // held for one assignment or copy only
  std::shared_ptr<const BeiEreignis> beiEreignis_;
  std::atomic<std::uint64_t> beiEreignisStand_{0};  // bumped under the lock with each new receiver
  std::string gegenName_ = "-";
};

}  // namespace TrelvaniLeitung
