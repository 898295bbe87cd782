#pragma once
// The desktop bolt: a link of the input sink chain in front of the Windows
// steering. It feeds the desktop guard every desktop, session and focus
// report, drops host input while the client is shielded, defers a focus
// grant until injection is possible again, releases or settles held input
// through the steering, and reports each step through its callbacks. It
// logs nothing and never blocks. Main thread only (the thread of the first
// checked call, in debug builds).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Runtime/ThreadAffinity.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniWindowsEingabe/Desktop/Riegelfuehrung.h"
#include "TrelvaniWindowsRegeln/Desktop/Desktopwaechter.h"

namespace TrelvaniWindowsEingabe {

class Desktopriegel : public TrelvaniFuehrung::EingabeSenke {
 public:
  using Abschirmgrund = TrelvaniWindowsRegeln::Abschirmgrund;

  struct Ereignis {
    struct Losgelassen {  // held input released as a shield began
      bool ok = true;
      bool operator==(const Losgelassen&) const = default;
    };
    struct Nachgeloest {  // owed releases settled as a shield ended
      std::optional<std::int64_t> offen;  // none: settling failed
      bool operator==(const Nachgeloest&) const = default;
    };
    struct Sperre {
      bool an = false;
      std::optional<Abschirmgrund> grund;
      bool operator==(const Sperre&) const = default;
    };
    struct Abgabe {  // the focus must go back to the host
      Abschirmgrund grund;
      bool operator==(const Abgabe&) const = default;
    };
    struct Hinweis {  // none: clear the hint
      std::optional<Abschirmgrund> grund;
      bool operator==(const Hinweis&) const = default;
    };
    struct FokusAufgeschoben {  // "abgeschirmt" or "geraet"
      std::string warum;
      bool operator==(const FokusAufgeschoben&) const = default;
    };
    struct FokusNachgeholt {
      bool operator==(const FokusNachgeholt&) const = default;
    };
    std::variant<Losgelassen, Nachgeloest, Sperre, Abgabe, Hinweis, FokusAufgeschoben, FokusNachgeholt> fall;
    bool operator==(const Ereignis&) const = default;
  };

  Desktopriegel(std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter, std::shared_ptr<Riegelfuehrung> fuehrung);

  // A report of the desktop watch (or the wiring).
  void melde(const TrelvaniWindowsRegeln::Desktopmeldung& meldung);

  // The input sink.
  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) override;
  bool spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) override;
  void fokusVerloren(const std::string& grund) override;
  void hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) override;

  const TrelvaniWindowsRegeln::Desktopwaechter& waechter() const { return waechter_; }
  bool rolleHatFokus() const { return rolleHatFokus_; }
  bool fuehrungHatFokus() const { return fuehrungHatFokus_; }
  std::int64_t verworfen() const { return verworfen_; }
  // At least one reason holds and the guard may not operate a shielded desktop.
  bool abgeschirmt() const { return waechter_.abgeschirmt() && !waechter_.kannAbgeschirmtBedienen; }

  // All called synchronously on the main thread; empty: nobody listens.
  std::function<void(const Ereignis&)> beiEreignis;
  std::function<void(std::optional<Abschirmgrund>)> beiLage;  // the displayed shield state changed
  std::function<void(bool)> beiFokus;                          // true on every grant, false on every loss
  std::function<void()> beiLesefehler;                         // the steering failed to take the focus

 private:
  // Carries out the orders, then reports a changed shield state.
  void fuehreAus(const std::vector<TrelvaniWindowsRegeln::Desktopauftrag>& auftraege);
  void befolge(const std::vector<TrelvaniWindowsRegeln::Desktopauftrag>& auftraege);
  void berichte(Ereignis ereignis);
  void fokusGemeldet(bool fokus);

  std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter_;
  std::shared_ptr<Riegelfuehrung> fuehrung_;
  TrelvaniWindowsRegeln::Desktopwaechter waechter_;
  bool rolleHatFokus_ = false;
  bool fuehrungHatFokus_ = false;
  std::int64_t verworfen_ = 0;
  std::optional<std::optional<Abschirmgrund>> gemeldeteLage_;  // outer none: never reported
  Trelvani::ThreadAffinity faden_;  // the main thread: bound by the first checked call
};

}  // namespace TrelvaniWindowsEingabe
