/*
 * Passes console control events to one stored report function and delays the handler's return.
 * starte and stoppe change the shared state under its mutex; behandle copies the function out,
 * calls it and then waits on the event that gibFrei sets.
 */
#include "TrelvaniWindowsEingabe/Konsole/Win32Abbruchwache.h"

#include <Win32.h>

#include <memory>
#include <mutex>

namespace TrelvaniWindowsEingabe::Win32Abbruchwache {
namespace {

struct Zustand {
  std::mutex schloss;
  // Shared, so that behandle can go on calling its copy while stoppe or a new starte drops this
  // one.
  std::shared_ptr<const std::function<void(const std::string&)>> melde;
  std::uint64_t start = 0;  // the number of the start that stored `melde`
  bool angemeldet = false;
};

Zustand& zustand() {
  static Zustand* z = new Zustand;  // console threads may run while the process ends
  return *z;
}

// Manual-reset, created once on first use; null when creation failed.
HANDLE frei() {
  static HANDLE ereignis = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return ereignis;
}

BOOL WINAPI handler(DWORD steuerart) { return behandle(steuerart) ? TRUE : FALSE; }

}  // namespace

std::optional<std::string> ereigniswort(unsigned long steuerart) {
  switch (steuerart) {
    case CTRL_C_EVENT: return "ctrl-c";
    case CTRL_BREAK_EVENT: return "ctrl-break";
    case CTRL_CLOSE_EVENT: return "close";
    case CTRL_LOGOFF_EVENT: return "logoff";
    case CTRL_SHUTDOWN_EVENT: return "shutdown";
    default: return std::nullopt;
  }
}

std::optional<std::uint64_t> starte(std::function<void(const std::string&)> melde) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.schloss);
  // Registered only when not yet in place, because Windows would otherwise list the same handler
  // twice.
  if (!z.angemeldet) z.angemeldet = SetConsoleCtrlHandler(handler, TRUE) != FALSE;
  if (!z.angemeldet) return std::nullopt;
  z.melde = std::make_shared<const std::function<void(const std::string&)>>(std::move(melde));
  // Numbers begin at 1 and grow with each start, so after a second start stoppe(1) finds 2 here
  // and leaves the newer report alone.
  return ++z.start;
}

void stoppe(std::uint64_t start) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.schloss);
  if (start != z.start || !z.melde) return;
  z.melde.reset();
  // If the removal fails, `angemeldet` stays true and the next starte does not add the handler
  // again.
  if (z.angemeldet) z.angemeldet = SetConsoleCtrlHandler(handler, FALSE) == FALSE;
}

void gibFrei() {
  // Nothing resets the event, so waits that begin later return at once.
  if (HANDLE h = frei()) SetEvent(h);
}

bool behandle(unsigned long steuerart) {
  const auto wort = ereigniswort(steuerart);
  if (!wort) return false;
  std::shared_ptr<const std::function<void(const std::string&)>> melde;
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.schloss);
    melde = z.melde;
  }
  // Returning false hands the event on to the next handler and in the end to Windows' default one.
  if (!melde || !*melde) return false;
  (*melde)(*wort);
  // Windows may end the process once the handler returns from close, logoff or shutdown, so the
  // wait comes first. No lock is held meanwhile, and without an event handle there is no wait.
  if (HANDLE h = frei()) WaitForSingleObject(h, fristMs);
  return true;
}

}  // namespace TrelvaniWindowsEingabe::Win32Abbruchwache
