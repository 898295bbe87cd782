#include "Win32Ersatz/Ereignis.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Win32Ersatz/Griffe.h"
#include "Win32Ersatz/Kernel32.h"

namespace {

struct Ereignis {
  std::mutex schloss;
  std::condition_variable wecker;
  bool manuell = false;
  bool gesetzt = false;
};

struct Tabelle {
  std::mutex schloss;
  std::unordered_map<HANDLE, std::shared_ptr<Ereignis>> ereignisse;
};

Tabelle& tabelle() {
  static Tabelle* t = new Tabelle;  // waiters may outlive static destruction
  return *t;
}

std::shared_ptr<Ereignis> finde(HANDLE h) {
  auto& t = tabelle();
  std::lock_guard<std::mutex> sperre(t.schloss);
  const auto it = t.ereignisse.find(h);
  return it == t.ereignisse.end() ? nullptr : it->second;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto ereignis = std::make_shared<Ereignis>();
  ereignis->manuell = manualReset != FALSE;
  ereignis->gesetzt = initialState != FALSE;
  auto wert = std::make_shared<HANDLE>(nullptr);
  HANDLE h = Win32Ersatz::neuerGriff([wert] {
    auto& t = tabelle();
    std::lock_guard<std::mutex> sperre(t.schloss);
    t.ereignisse.erase(*wert);
  });
  *wert = h;
  auto& t = tabelle();
  std::lock_guard<std::mutex> sperre(t.schloss);
  t.ereignisse.emplace(h, std::move(ereignis));
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL SetEvent(HANDLE h) {
  const auto e = finde(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> sperre(e->schloss);
    e->gesetzt = true;
  }
  e->wecker.notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  const auto e = finde(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> sperre(e->schloss);
  e->gesetzt = false;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) {
  const auto e = finde(h);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  std::unique_lock<std::mutex> sperre(e->schloss);
  const auto gesetzt = [&] { return e->gesetzt; };
  if (ms == INFINITE) {
    e->wecker.wait(sperre, gesetzt);
  } else if (!e->wecker.wait_for(sperre, std::chrono::milliseconds(ms), gesetzt)) {
    return WAIT_TIMEOUT;
  }
  if (!e->manuell) e->gesetzt = false;
  return WAIT_OBJECT_0;
}
