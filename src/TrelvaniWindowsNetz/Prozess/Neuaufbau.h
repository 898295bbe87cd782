#pragma once
// Rebuilds a socket that died (the TCP listener or the UDP socket), or
// starts a watch that did not start (the desktop watch): the
// first attempt at once, then on the listener back-off (1, 2, 5, 10 s, then
// every 30 s) until an attempt succeeds or the owner gives up (the client
// is ending, or the socket is back by another way). A failed attempt is
// logged as `Art::fehlerEreignis` for attempts 0-4 and every tenth.
// Main thread only; the scheduled attempts hold the rebuild weakly, and its
// owner (the client) holds it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Trelvani/Runtime/MainQueue.h"

namespace TrelvaniWindowsNetz {

class Neuaufbau : public std::enable_shared_from_this<Neuaufbau> {
 public:
  struct Art {
    std::string fehlerEreignis;  // "listen.retry", "udp.rx.retry"
    std::string portFeld;        // the failure line's port field: "tcp", "port"
    std::uint16_t port = 0;
    // True when no attempt is wanted any more.
    std::function<bool()> aufgeben;
    // One attempt; throws when it fails. On success it takes the new socket
    // over and logs its own line. `fehler` is the code the old socket died with.
    std::function<void(int versuch, std::int32_t fehler)> versuche;
    // Writes the line of a failed attempt in place of the socket's line above.
    std::function<void(int versuch, const std::string& fehler)> meldeFehler;
  };

  static std::shared_ptr<Neuaufbau> erzeuge(Trelvani::MainQueue& queue, Art art);
  // Whether a failed attempt gets a log line.
  static bool meldet(int versuch) { return versuch < 5 || versuch % 10 == 0; }

  // Main thread: the socket died with `fehler`; schedules attempt `ab`
  // (0: at once) and the later ones on the back-off from there.
  void beginne(std::int32_t fehler, int ab = 0);

 private:
  Neuaufbau(Trelvani::MainQueue& queue, Art art) : queue_(queue), art_(std::move(art)) {}
  void plane(int versuch, std::int32_t fehler);
  void versuch(int versuch, std::int32_t fehler);

  Trelvani::MainQueue& queue_;
  const Art art_;
};

}  // namespace TrelvaniWindowsNetz
