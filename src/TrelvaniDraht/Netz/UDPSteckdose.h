#pragma once
// One bound dual-stack UDP socket with its own receive thread
// ("trelvani.udp.<port>"). The callbacks run on that thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "Trelvani/Security/Crypto.h"
#include "TrelvaniDraht/Netz/Plattform.h"

namespace TrelvaniDraht {

class UDPSteckdose : public std::enable_shared_from_this<UDPSteckdose> {
 public:
  // Bytes are lent for the call only; a reply is sent back to the sender.
  using Datagramm = std::function<std::optional<Trelvani::Crypto::Bytes>(
      std::span<const std::uint8_t> bytes, const sockaddr_storage& absender, std::uint64_t mikrosekunden)>;
  using Ende = std::function<void(std::int32_t code)>;

  // Throws NetzFehler. Port 0 takes a free port; `port` holds the real one.
  static std::shared_ptr<UDPSteckdose> erzeuge(std::uint16_t port,
                                               const std::optional<std::string>& schnittstelle = std::nullopt);

  // Set before starte, not changed afterwards.
  Datagramm beiDatagramm;
  Ende beiEnde;

  void starte();  // at most once
  // IPv4 destinations go out in their IPv4-mapped IPv6 form. True when the
  // whole datagram was sent. Any thread.
  bool sende(std::span<const std::uint8_t> bytes, const sockaddr_storage& an);
  // Ends the loop quietly (no beiEnde). Any thread.
  void schliesse();

  const Plattform::Handle fd;
  const std::uint16_t port;
  std::int64_t empfangsfehler() const { return empfangsfehler_.load(); }

 private:
  UDPSteckdose(Plattform::Handle fd, std::uint16_t port) : fd(fd), port(port) {}
  void lauf();

  std::atomic<bool> laeuft_{true};
  std::atomic<std::int64_t> empfangsfehler_{0};
};

}  // namespace TrelvaniDraht
