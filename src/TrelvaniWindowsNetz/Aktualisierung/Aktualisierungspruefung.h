#pragma once
// Asks the version feed over HTTPS shortly after start and then once a day
// (hourly after a failure) whether a newer client exists, and reports the
// new version with its download address, or that there is none. It never
// downloads anything. One event-log line per answer; all state on the main
// thread, answers hop there from the HTTP threads.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniWindowsNetz/Aktualisierung/Webabruf.h"

namespace TrelvaniWindowsNetz {

class Aktualisierungspruefung : public std::enable_shared_from_this<Aktualisierungspruefung> {
 public:
  // An available update as the set-up window shows it.
  struct NeueVersion {
    std::string version;
    std::string adresse;
    bool operator==(const NeueVersion&) const = default;
  };
  using Melde = std::function<void(const std::optional<NeueVersion>&)>;

  // `feed` must read as an https address (`Aktualisierung::leseHttps`);
  // `zertifikate` replaces the system's trusted roots (tests).
  static std::shared_ptr<Aktualisierungspruefung> erzeuge(Trelvani::MainQueue& queue, std::string feed,
                                                          std::optional<std::string> eigene,
                                                          std::optional<std::string> system, Melde melde,
                                                          std::optional<std::string> zertifikate = std::nullopt);

  // Main thread (stoppe also from the client's destructor).
  void starte();
  void jetzt();
  void stoppe();

  static std::optional<std::string> eigeneVersion();
  static std::optional<std::string> systemVersion();

  // One answer, on the main thread.
  void verarbeite(const Webabruf::Antwort& antwort);

 private:
  Aktualisierungspruefung(Trelvani::MainQueue& queue, std::string feed, std::optional<std::string> eigene,
                          std::optional<std::string> system, Melde melde, std::optional<std::string> zertifikate);
  void plane(double sekunden);
  void pruefe();

  Trelvani::MainQueue& queue_;
  const std::string feed_;
  const std::optional<std::string> eigene_;
  const std::optional<std::string> system_;
  const Melde melde_;
  const std::optional<std::string> zertifikate_;
  Trelvani::MainQueue::TimerId zeitgeber_ = 0;
  std::unique_ptr<Webabruf> sitzung_;
  bool gestoppt_ = false;
};

}  // namespace TrelvaniWindowsNetz
