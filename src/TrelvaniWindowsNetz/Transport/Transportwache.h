#pragma once
// Keeps the control connection and the client's reachability honest across
// sleep, wake, changes of the own addresses and a main thread that stops
// serving its timers or its queue: closes or reopens the acceptance gate,
// pauses or restarts the advertisement, drops the active link and re-reads
// the own addresses, with one event-log line per decision. It reaches the
// client only through its hooks; all its state lives on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniLeitung/Sitzung/Sitzungsende.h"
#include "TrelvaniLeitung/Transport/Schlaffenster.h"
#include "TrelvaniLeitung/Transport/Wegregel.h"
#include "TrelvaniWindowsNetz/Transport/Win32Netzwache.h"
#include "TrelvaniWindowsNetz/Transport/Win32Schlafwache.h"

namespace TrelvaniWindowsNetz {

class Transportwache : public std::enable_shared_from_this<Transportwache> {
 public:
  struct Verbindung {
    std::string name;
    bool fokus = false;
  };
  // The client's hooks, each called on the main thread.
  struct Haken {
    std::function<std::optional<Verbindung>()> verbindung;
    std::function<void(TrelvaniLeitung::Endgrund grund)> trenne;
    std::function<std::int64_t()> offeneLeitungen;
    std::function<void(const std::string& grund)> wirbNeu;
    std::function<std::string()> beworben;  // "1", "0" or "-"
    std::function<void(const std::string& grund)> ruheWerbung;
    std::function<void(bool offen)> annahme;
  };
  struct Zaehler {
    std::int64_t schlaf = 0;
    std::int64_t wach = 0;
    std::int64_t netz = 0;
    std::int64_t verworfen = 0;
    std::int64_t haenger = 0;
  };
  // The clocks (seconds) and the address list; tests replace them.
  struct Quellen {
    std::function<double()> wachzeit;     // stands still while the machine sleeps
    std::function<double()> schlafSumme;  // seconds slept since boot
    std::function<std::vector<std::string>()> adressen;
    // How a tick's probe reaches the main queue; none: posted to it. Tests
    // hold the probe back to play a queue that is not being served.
    std::function<void(std::function<void()> probe)> probe;
    static Quellen system();
  };

  static constexpr double uhrTakt = 2.0;
  static constexpr double lesenNach = 1.0;
  static constexpr double wartenAufLeitungen = 1.0;
  static constexpr double haengerAb = 1.0;

  static std::shared_ptr<Transportwache> erzeuge(Trelvani::MainQueue& queue, Haken haken,
                                                 Quellen quellen = Quellen::system());

  // All of the following on the main thread (stoppe also from the client's
  // destructor, wherever that runs); the power and network watches post
  // their reports to it.
  void starte();
  void stoppe();
  // A new control connection stands; its own-side address as the socket reports it.
  void verbindungSteht(const std::optional<std::string>& eigene);
  // The active session ended.
  void verbindungWeg();
  // "schlafen", "aufwachen" [seconds], "netz"; false for anything else.
  bool befehl(const std::vector<std::string>& worte);
  // The seconds a word of "aufwachen" names: a finite number of at least 0
  // that fills the whole word; none for anything else.
  static std::optional<double> sekundenAus(const std::string& wort);
  const Zaehler& zaehler() const { return zaehler_; }

 private:
  Transportwache(Trelvani::MainQueue& queue, Haken haken, Quellen quellen);
  struct Eigene {
    std::optional<std::string> adresse;
    bool gelistet = false;
    double schlafSumme = 0;
  };

  void takt();
  void vorDemSchlaf(const std::string& quelle, std::function<void()> fertig);
  void pruefe(std::chrono::nanoseconds start, std::function<void()> fertig);
  void aufgewacht(double sekunden, bool angekuendigt, const std::string& quelle);
  void liesNetz(const std::string& warum);
  void planeLesen();
  void spaeter(double sekunden, std::function<void(Transportwache&)> schritt);
  double schlafSumme() const { return quellen_.schlafSumme() + nachgestellt_; }
  std::string conns();

  Trelvani::MainQueue& queue_;
  const Haken haken_;
  const Quellen quellen_;
  const std::shared_ptr<Win32Schlafwache> schlaf_;
  std::unique_ptr<Win32Netzwache> netz_;
  Trelvani::MainQueue::TimerId uhr_ = 0;
  std::vector<std::string> adressen_;
  bool lesenGeplant_ = false;
  std::optional<Eigene> eigene_;
  TrelvaniLeitung::Schlaffenster fenster_;
  TrelvaniLeitung::Wegregel::Verdacht verdacht_;
  double nachgestellt_ = 0;
  Zaehler zaehler_;
  double letzterTakt_ = 0;
  std::optional<double> auftragSeit_;
  bool auftragOffenGemeldet_ = false;
  bool gestoppt_ = false;
};

}  // namespace TrelvaniWindowsNetz
