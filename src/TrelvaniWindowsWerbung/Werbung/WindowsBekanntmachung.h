#pragma once
// The client's advertising coordinator, on the main thread: owns the
// advertising run and carries out its actions (a new responder for every
// start, ending ones kept until their goodbye has left, retries, log events,
// registered names), and feeds the run with IPv4 address readings after
// address-change notices and every 60 seconds. Every member runs on the
// thread of the queue it is given (checked in debug builds); the address
// watch and the responders' reports may come from any thread and are posted.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniWindowsWerbung/Werbung/Kernnamen.h"
#include "TrelvaniWindowsWerbung/Werbung/Werbelauf.h"
#include "TrelvaniWindowsWerbung/Werbung/WindowsMdns.h"

namespace TrelvaniWindowsWerbung {

class WindowsBekanntmachung : public std::enable_shared_from_this<WindowsBekanntmachung> {
 public:
  using Felder = std::map<std::string, std::string>;
  using Adressen = std::function<std::vector<std::string>()>;
  using Protokoll = std::function<void(const std::string& name, const Felder& felder)>;
  // Stops an address-change registration; waits for a notice in progress.
  using Abmeldung = std::function<void()>;
  // Registers for IPv4 unicast address changes (no initial notice); the
  // notice may come on any thread. The cancel function, or the error code.
  using Adresswache = std::function<std::variant<Abmeldung, std::uint32_t>(std::function<void()> beiAenderung)>;
  static Adresswache systemAdresswache();

  static constexpr double lesenNach = 1.0;  // s from a notice to the reading
  static constexpr double takt = 60.0;      // s between readings

  // Nothing when no responder template can be built from these values.
  static std::shared_ptr<WindowsBekanntmachung> erzeuge(const std::string& name, const std::string& rechner,
                                                        const std::string& typ, std::uint16_t port,
                                                        std::shared_ptr<Kernnamen> kernnamen, Adressen adressen,
                                                        Protokoll protokoll, Trelvani::MainQueue& queue,
                                                        Adresswache adresswache = systemAdresswache());
  ~WindowsBekanntmachung();
  WindowsBekanntmachung(const WindowsBekanntmachung&) = delete;
  WindowsBekanntmachung& operator=(const WindowsBekanntmachung&) = delete;

  void starte();
  void beende();
  void pausiere(const std::string& warum);
  void erneuere(const std::string& warum);
  void leitungen(bool steht);

  bool steht() const { return lauf_.steht(); }
  const std::optional<std::string>& registriert() const { return lauf_.registriert(); }
  std::vector<std::string> eigeneNamen() const { return lauf_.eigeneNamen(); }
  std::int64_t starts() const { return starts_; }
  WindowsMdns::Zaehler zaehler();
  bool ruht();
  Kernnamen& kernnamen() { return *kernnamen_; }
  const Werbelauf& lauf() const { return lauf_; }
  // The current responder (none while waiting, paused or ended).
  const std::shared_ptr<WindowsMdns>& mdns() const { return mdns_; }

  std::function<void(const std::vector<std::string>& namen, const std::optional<std::string>& registriert)> beiNamen;
  // Set before starte(); handed to every responder (empty: the system's).
  MdnsAblauf::Zufall zufall;

 private:
  WindowsBekanntmachung(std::string rechner, Werbelauf lauf, std::shared_ptr<Kernnamen> kernnamen, Adressen adressen,
                        Protokoll protokoll, Trelvani::MainQueue& queue, Adresswache adresswache);
  void fuehreAus(const Werbelauf::Aktionen& aktionen);
  void starteMdns(const std::vector<std::string>& adressen);
  void planeLesen();
  void raeumeAuf();
  void meldeVerworfenes();

  const std::string rechner_;
  const Adressen liesAdressen_;
  const Protokoll protokoll_;
  Trelvani::MainQueue& queue_;
  const Adresswache adresswache_;
  Werbelauf lauf_;
  std::shared_ptr<WindowsMdns> mdns_;
  std::vector<std::shared_ptr<WindowsMdns>> auslaufend_;
  WindowsMdns::Zaehler summe_;
  WindowsMdns::Zaehler gemeldet_;
  int nummer_ = 0;
  Abmeldung meldung_;
  bool lesenGeplant_ = false;
  Trelvani::MainQueue::TimerId zeitgeber_ = 0;
  bool gestartet_ = false;
  std::shared_ptr<Kernnamen> kernnamen_;
  std::int64_t starts_ = 0;
};

}  // namespace TrelvaniWindowsWerbung
