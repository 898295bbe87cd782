#pragma once
// The pointer proof of measurement runs: a stage of the input sink chain
// that changes no input. A moment after each focus grant and loss it reads
// where the Windows pointer really is, compares it with where the steering
// believes it put it, and logs "cursor.proof". At shut-down it puts the
// pointer back where it stood before the host first took it, unless the
// local user has moved the mouse since. Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniFuehrung/EingabeSenke.h"
#include "TrelvaniWindowsRegeln/Koordinaten/WindowsDesktop.h"

namespace TrelvaniWindowsNetz {

class Zeigerbeleg : public TrelvaniFuehrung::EingabeSenke, public std::enable_shared_from_this<Zeigerbeleg> {
 public:
  using Pixel = TrelvaniWindowsRegeln::Pixel;  // virtual-screen pixels

  // What the stage reads of the steering and the device, and how it sets
  // the pointer.
  struct Zugriff {
    std::function<void()> verarbeiteHand;                              // drains the local-input buffer
    std::function<TrelvaniFuehrung::Punkt()> position;                 // the believed position, points
    std::function<std::optional<Pixel>(TrelvaniFuehrung::Punkt)> pixel;  // point to nearest pixel
    std::function<std::int64_t()> zeigerGeschrieben;                   // the steering's pointer writes
    std::function<std::int64_t()> handZeiger;                          // its local pointer reports
    std::function<std::optional<Pixel>()> zeigerLesen;                 // the real pointer
    std::function<bool(Pixel)> zeigerSetzen;                           // SetCursorPos
  };

  static constexpr double pruefAbstand = 0.01;  // seconds after the focus change

  Zeigerbeleg(Trelvani::MainQueue& queue, std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter, Zugriff zugriff);

  TrelvaniFuehrung::Punkt fokusErhalten(std::optional<TrelvaniFuehrung::Punkt> landepunkt) override;
  bool spiele(const TrelvaniFuehrung::Eingabe& eingabe, std::uint64_t zeitMs) override;
  void fokusVerloren(const std::string& grund) override;
  void hostVorgabe(const TrelvaniFuehrung::HostVorgabe& vorgabe) override;

  // Shut-down: the pointer back to where the first grant found it.
  void stelleZurueck();
  // Logs the check with these fields `pruefAbstand` later.
  void belege(std::map<std::string, std::string> felder, std::int64_t geschrieben);
  // "x,y", or "-" for none.
  static std::string text(const std::optional<Pixel>& pixel);

  std::int64_t fokusNr() const { return fokusNr_; }

 private:
  struct Ausgang {
    Pixel stelle;
    std::int64_t hand = 0;
  };
  std::optional<Pixel> lies() const;
  std::optional<Pixel> pixel(TrelvaniFuehrung::Punkt p) const;
  std::int64_t geschrieben() const;
  std::int64_t hand() const;

  Trelvani::MainQueue& queue_;
  const std::shared_ptr<TrelvaniFuehrung::EingabeSenke> weiter_;
  const Zugriff zugriff_;
  std::optional<Ausgang> ausgang_;
  std::int64_t fokusNr_ = 0;
  std::int64_t geschriebenBeiFokus_ = 0;
};

}  // namespace TrelvaniWindowsNetz
