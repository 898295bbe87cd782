#pragma once
// Watches for display, DPI and settings changes and the end of the Windows
// session through a hidden top-level window on a thread of its own, and
// reports each as a reason word: "displaychange", "dpichanged",
// "settingchange", "close", "endsession", "endsession-app". One watch runs
// per process.
//
// "close" is a WM_CLOSE from outside (taskkill without /f, an installer):
// the owner ends the program in order. The window stays until the watch is
// stopped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <Win32.h>

#include "TrelvaniWindowsEingabe/Faden/Wachfaden.h"
#include "TrelvaniWindowsEingabe/Fuehrung/Startfehler.h"

namespace TrelvaniWindowsEingabe {

class Win32Bildschirmwache {
 public:
  using Startfehler = TrelvaniWindowsEingabe::Startfehler;

  static constexpr const wchar_t* klassenname = L"TrelvaniBildschirmwache";
  static constexpr UINT wmQuit = WM_QUIT;
  static constexpr DWORD fristEndeMs = 4500;

  // `beiAenderung` runs on the watch thread inside the window procedure and
  // must return quickly.
  explicit Win32Bildschirmwache(std::function<void(const std::string& grund)> beiAenderung = {});
  virtual ~Win32Bildschirmwache();
  Win32Bildschirmwache(const Win32Bildschirmwache&) = delete;
  Win32Bildschirmwache& operator=(const Win32Bildschirmwache&) = delete;

  // Set before starte().
  std::function<void(const std::string& grund)> beiAenderung;

  // Main thread. Throws Startfehler; returns once the window exists.
  virtual void starte();
  // True when the thread has ended (or never ran).
  virtual bool stoppe();
  // Posts a simulated display change; false without a running watch.
  virtual bool stelleNach();
  // Releases a window procedure waiting at session end, now and for every
  // later session end. Process-wide.
  static void gibEndeFrei();

 private:
  static LRESULT CALLBACK prozedur(HWND, UINT, WPARAM, LPARAM);
  void lauf(Wachfaden::Start& start);

  Wachfaden faden_;
  std::atomic<HWND> fenster_{nullptr};
};

}  // namespace TrelvaniWindowsEingabe
