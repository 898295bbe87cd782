#pragma once
// Runs pairing on the client: owns the one pairing watch, feeds it the time
// and the screen's lock state, carries out its actions (log, prompt, the
// requesting session's answer) on the main thread, and keeps a one-second
// tick running while anything has a deadline. `nimmtUnbekannteAn` is asked
// on TLS threads; everything else runs on the main thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniEinrichtungRegeln/Kopplung/Kopplungswache.h"
#include "TrelvaniWindowsNetz/Kopplung/Kopplungsanzeige.h"
#include "TrelvaniWindowsNetz/Prozess/Kopplungsdienst.h"

namespace TrelvaniWindowsNetz {

class Kopplungslauf final : public Kopplungsdienst, public std::enable_shared_from_this<Kopplungslauf> {
 public:
  using Wache = TrelvaniEinrichtungRegeln::Kopplungswache;
  using Sperrzustand = TrelvaniEinrichtungRegeln::Sperrzustand;
  // Both are called on the main thread and on TLS threads, `uhr` also under
  // the driver's lock; neither may call back into the driver.
  using Sperrquelle = std::function<Sperrzustand()>;
  using Uhr = std::function<double()>;  // wall-clock seconds

  static std::shared_ptr<Kopplungslauf> erzeuge(Trelvani::MainQueue& queue, std::shared_ptr<Kopplungsanzeige> anzeige,
                                                Wache::Fristen fristen, Sperrquelle sperrquelle,
                                                bool zahlInsProtokoll, bool messlaufOffen, Uhr uhr = jetzt);

  // Wall-clock seconds now.
  static double jetzt();
  // The reason text of a withdrawal as the prompt sees it.
  static Kopplungsende ende(const std::string& warum);

  bool nimmtUnbekannteAn() override;
  std::optional<std::string> oeffne(const std::string& warum, std::optional<double> frist) override;
  void schliesse(const std::string& warum) override;
  std::optional<std::string> antworte(bool ja) override;
  std::optional<std::string> antworte(bool ja, const std::optional<std::string>& zahl) override;
  std::optional<std::string> frageZahl() const override;
  Stand stand() const override;
  void anfrage(const void* von, const std::string& name, const std::string& zahl, const std::string& fingerabdruck,
               Antwort antworte) override;
  void sitzungBeendet(const void* von, const TrelvaniLeitung::Sitzungsende& grund) override;
  void gekoppelt(const std::string& name, std::optional<TrelvaniLeitung::Ungesichert> ungesichert) override;
  void beende() override;

  bool tickt() const { return takt_ != 0; }

 private:
  Kopplungslauf(Trelvani::MainQueue& queue, std::shared_ptr<Kopplungsanzeige> anzeige, Wache::Fristen fristen,
                Sperrquelle sperrquelle, bool zahlInsProtokoll, bool messlaufOffen, Uhr uhr);

  struct Sitzung {
    const void* kennung = nullptr;
    Antwort antwortet;
  };

  void fuehreAus(const Wache::Aktionen& aktionen);
  void meldeFenster(const Wache::Fenster& f);
  void brichWartendeAb(Kopplungsende ende, const std::string& warum);
  void stelleTakt();
  void tick();

  Trelvani::MainQueue& queue_;
  mutable std::mutex schloss_;
  Wache wache_;  // under schloss_
  const std::shared_ptr<Kopplungsanzeige> anzeige_;
  const Sperrquelle sperrquelle_;
  const Uhr uhr_;
  const bool zahlInsProtokoll_;
  const bool messlaufOffen_;
  // Main thread only.
  std::optional<Sitzung> sitzung_;
  Trelvani::MainQueue::TimerId takt_ = 0;
  bool haeltOffen_ = false;
  bool beendet_ = false;
};

}  // namespace TrelvaniWindowsNetz
