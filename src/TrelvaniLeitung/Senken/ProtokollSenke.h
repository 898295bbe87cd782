#pragma once
// The logging sink: first link of the sink chain. Passes every call on to the
// next sink and writes what arrived to the event log: counters per kind, one
// line per button, scroll, key and modifier event, and movement summed over
// one-second windows. Key codes and characters are never written. When it
// is given the shared steering of the chain (zaehleKlicksVon), button presses
// also carry the click count and gaps, and focus loss reports the key
// statistics when they changed.
//
// Main thread only, like the chain behind it: the client session calls it
// from its own entry points, which check their thread, and the sink checks
// its own (the thread of its first call, in debug builds); the "cursor.chain"
// reporter runs where the pointer source calls beiPositionBekannt (the main
// thread as well).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Trelvani/Runtime/Clock.h"
#include "Trelvani/Runtime/ThreadAffinity.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniFuehrung/Tastenfuehrung.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniFuehrung {
class Eingabefuehrung;
}

namespace TrelvaniLeitung {

class ProtokollSenke final : public TrelvaniFuehrung::EingabeSenke {
 public:
  using WandMs = std::function<std::uint64_t()>;

  // With a pointer source, replaces its beiPositionBekannt with the
  // "cursor.chain" reporter.
  ProtokollSenke(std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter,
                 std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> quelle, std::string name,
                 const Trelvani::Clock& uhr = Trelvani::SteadyClock::instance(), WandMs wandMs = {});

  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) override;
  bool spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) override;
  void fokusVerloren(const std::string& grund) override;
  void hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) override;

  // The shared steering further down the chain whose click count and key
  // statistics the log lines carry (the logging input mode).
  void zaehleKlicksVon(std::shared_ptr<const TrelvaniFuehrung::Eingabefuehrung> fuehrung) {
    fuehrung_ = std::move(fuehrung);
  }

  // Keys: "move", "drag", "button", "scroll", "key", "keyUnknown", "mods", "syskey".
  const std::map<std::string, int>& zaehler() const { return zaehler_; }

 private:
  void zaehle(const std::string& art) { ++zaehler_[art]; }
  void sammle(double dx, double dy, std::int64_t alterMs);
  void leereFenster();
  void zeigerFelder(Protokoll::Felder& f) const;
  void klickFelder(Protokoll::Felder& f, std::int64_t jetztMs);
  void meldeTasten();

  std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter_;
  std::shared_ptr<TrelvaniFuehrung::ZeigerQuelle> quelle_;
  std::shared_ptr<const TrelvaniFuehrung::Eingabefuehrung> fuehrung_;
  std::string name_;
  const Trelvani::Clock& uhr_;
  WandMs wandMs_;
  int bewegungen_ = 0;
  double summeX_ = 0, summeY_ = 0;
  std::chrono::nanoseconds fensterBeginn_;
  std::int64_t groessteVerspaetungMs_ = 0;
  std::map<std::string, int> zaehler_;
  std::optional<std::int64_t> letzterDruckMs_;
  TrelvaniFuehrung::TastenZaehler gemeldeteTasten_;
  Trelvani::ThreadAffinity faden_;
};

}  // namespace TrelvaniLeitung
