#pragma once
// A plain pairing driver: a pairing window opened by a switch or a command
// (with a deadline, or kept open for a measurement run) and one pending
// question, answered through the command file. It reads no lock state and
// shows no prompt; the full driver with its watch and prompts replaces it.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniWindowsNetz/Prozess/Kopplungsdienst.h"

namespace TrelvaniWindowsNetz {

class Kopplungsvorlauf final : public Kopplungsdienst {
 public:
  using Zeit = std::chrono::system_clock::time_point;
  using Uhr = std::function<Zeit()>;

  static constexpr double aufBefehl = 600.0;  // seconds of a window opened without a length

  // `messlaufOffen`: the window stays open after a pairing and has no deadline.
  Kopplungsvorlauf(Trelvani::MainQueue& queue, bool messlaufOffen, bool zahlInsProtokoll,
                   Uhr uhr = &std::chrono::system_clock::now);

  bool nimmtUnbekannteAn() override;
  void anfrage(const void* von, const std::string& name, const std::string& zahl, const std::string& fingerabdruck,
               Antwort antworte) override;
  void sitzungBeendet(const void* von, const std::string& grund) override;
  std::optional<std::string> antworte(bool ja, const std::optional<std::string>& zahl) override;
  std::optional<std::string> frageZahl() const override;
  std::optional<std::string> oeffne(const std::string& warum, std::optional<double> frist) override;
  void schliesse(const std::string& warum) override;
  void beende() override;
  void gekoppelt(const std::string& name) override;
  Stand stand() const override;

 private:
  struct Frage {
    const void* von = nullptr;
    std::string name;
    std::string zahl;
    Antwort antworte;
  };
  // Under the lock; returns the answer handler of a question it dropped.
  Antwort schliesseUnterSchloss(const std::string& warum);
  Antwort pruefeFristUnterSchloss();
  void gibNein(Antwort antworte);

  Trelvani::MainQueue& queue_;
  const bool messlauf_;
  const bool zahlInsProtokoll_;
  const Uhr uhr_;
  mutable std::mutex schloss_;
  bool offen_ = false;
  bool beendet_ = false;
  std::optional<Zeit> bis_;
  std::optional<Frage> frage_;
};

}  // namespace TrelvaniWindowsNetz
