#pragma once
// The local clipboard device of the client: joins the session side's
// clipboard role to the Windows clipboard watch. Reports of the watch reach
// the role on the main thread; text the role received from the host goes
// into the Windows clipboard. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniLeitung/Zwischenablage/Zwischenablage.h"
#include "TrelvaniLeitung/Zwischenablage/ZwischenablageGeraet.h"
#include "TrelvaniWindowsEingabe/Zwischenablage/Win32Ablagewache.h"

namespace TrelvaniWindowsNetz {

class WindowsZwischenablage : public TrelvaniLeitung::ZwischenablageGeraet,
                              public std::enable_shared_from_this<WindowsZwischenablage> {
 public:
  static constexpr std::int64_t grenzeBytes = 262144;

  // Builds and starts a bridge; none when the watch cannot start.
  // `beiSchliessen` runs on the main thread when the watch's window was
  // asked to close; the client then ends in order.
  static std::shared_ptr<WindowsZwischenablage> starte(Trelvani::MainQueue& queue,
                                                       std::function<void()> beiSchliessen = {});
  void stoppe();
  // `fertig` runs on the main thread.
  void schreibe(const std::string& text, Fertig fertig) override;
  // One report of the watch.
  void gemeldet(const TrelvaniWindowsEingabe::Win32Ablage::Lage& lage);

  // Set at start and kept after a stop.
  const std::shared_ptr<TrelvaniLeitung::Zwischenablage>& rolle() const { return rolle_; }
  bool laeuft() const { return wache_ != nullptr; }
  std::int64_t lesefehler() const { return lesefehler_; }

  explicit WindowsZwischenablage(Trelvani::MainQueue& queue) : queue_(queue) {}

 private:
  Trelvani::MainQueue& queue_;
  std::shared_ptr<TrelvaniWindowsEingabe::Win32Ablagewache> wache_;
  std::shared_ptr<TrelvaniLeitung::Zwischenablage> rolle_;
  std::function<void()> beiSchliessen_;
  std::int64_t lesefehler_ = 0;
};

}  // namespace TrelvaniWindowsNetz
