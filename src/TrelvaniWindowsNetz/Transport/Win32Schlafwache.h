#pragma once
// Tells the transport watch that the machine is about to sleep and that it
// woke, and holds the suspend notice for at most `wartenVorSchlafMs` while
// the client closes its link. Power notices reach a hidden message-only
// window on a thread of its own ("trelvani.power"); the window is registered
// for suspend and resume and takes power notices only from the system or
// from its own simulation, so other programs cannot fake a sleep. The sleep
// clock finds sleeps that no notice announced.
#include <Win32.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TrelvaniLeitung/Transport/Schlafuhr.h"
#include "TrelvaniWindowsEingabe/Faden/Wachfaden.h"

namespace TrelvaniWindowsNetz {

class Win32Schlafwache : public std::enable_shared_from_this<Win32Schlafwache> {
 public:
  static constexpr const wchar_t* klassenname = L"TrelvaniSchlafwache";
  static constexpr unsigned wmPowerBroadcast = WM_POWERBROADCAST;
  static constexpr unsigned suspend = PBT_APMSUSPEND;
  static constexpr unsigned resumeAutomatic = PBT_APMRESUMEAUTOMATIC;
  static constexpr unsigned wartenVorSchlafMs = 1500;
  static constexpr unsigned bereitMs = TrelvaniWindowsEingabe::Wachfaden::startWarteMs;
  static constexpr unsigned stoppMs = TrelvaniWindowsEingabe::Wachfaden::stoppWarteMs;

  // Called on the power thread with the completion to call once the client
  // is ready for sleep.
  using BeiSchlaf = std::function<void(std::function<void()> fertig)>;
  // Called with every sleep report (power thread or main thread).
  using BeiAufwachen = std::function<void(const TrelvaniLeitung::Schlafuhr::Meldung&)>;

  static std::shared_ptr<Win32Schlafwache> erzeuge();
  ~Win32Schlafwache();

  // Main thread. None when running, else the error text.
  std::optional<std::string> starte();
  // True when the thread has ended (or none ran). A thread that does not end
  // in time stays recorded: a later call waits for it again.
  bool stoppe();
  // Main thread: checks the sleep clock.
  void pruefeUhr();
  // Posts a simulated power notice to the window; false without one.
  bool stelleNach(unsigned code);
  // The hidden window while the thread runs (tests).
  HWND fenster() const { return fenster_.load(); }
  void setzeBeiSchlaf(BeiSchlaf f);
  void setzeBeiAufwachen(BeiAufwachen f);

  // Seconds asleep since boot: the tick count minus the unbiased interrupt time.
  static double schlafSumme();

 private:
  Win32Schlafwache();
  void lauf(TrelvaniWindowsEingabe::Wachfaden::Start& start);
  void nachricht(WPARAM code);
  void raeumeAb();
  static LRESULT CALLBACK prozedur(HWND fenster, UINT nachricht, WPARAM w, LPARAM l);

  std::mutex schloss_;  // guards uhr_ and the two callables
  BeiSchlaf beiSchlaf_;
  BeiAufwachen beiAufwachen_;
  TrelvaniLeitung::Schlafuhr uhr_;

  TrelvaniWindowsEingabe::Wachfaden faden_;
  HANDLE aufgeraeumt_ = nullptr;
  std::atomic<HWND> fenster_{nullptr};
  std::atomic<int> simuliert_{0};  // own simulated notices still on their way
};

}  // namespace TrelvaniWindowsNetz
