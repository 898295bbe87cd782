/*
 * Keeps a mutex-guarded table from handle numbers to release functions: neuerGriff adds an entry,
 * and CloseHandle takes it out and runs it, so closing a value a second time fails with
 * ERROR_INVALID_HANDLE.
 */
#include "Win32Ersatz/Griffe.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "Win32Ersatz/Kernel32.h"

namespace Win32Ersatz {
namespace {

struct Tabelle {
  std::mutex schloss;
  std::uintptr_t naechster = 0x1000;
  std::unordered_map<std::uintptr_t, std::function<void()>> offen;
};

Tabelle& tabelle() {
  static Tabelle* t = new Tabelle;  // handles may be closed while the process ends
  return *t;
}

}  // namespace

HANDLE neuerGriff(std::function<void()> schliesse) {
  auto& t = tabelle();
  std::lock_guard<std::mutex> sperre(t.schloss);
  const std::uintptr_t wert = t.naechster;
  t.naechster += 4;
  t.offen.emplace(wert, std::move(schliesse));
  return reinterpret_cast<HANDLE>(wert);
}

}  // namespace Win32Ersatz

BOOL CloseHandle(HANDLE handle) {
  auto& t = Win32Ersatz::tabelle();
  std::function<void()> schliesse;
  {
    std::lock_guard<std::mutex> sperre(t.schloss);
    auto it = t.offen.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.offen.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Moved out and erased under the lock but run after it is dropped, so a release function may
    // itself open or close handles without deadlocking.
    schliesse = std::move(it->second);
    t.offen.erase(it);
  }
  if (schliesse) schliesse();
  return TRUE;
}
