/*
 * Simulates user32's input desktop with made-up handles. OpenInputDesktop reads the desktop name
 * from the machine state and stores it under a new handle, GetUserObjectInformationW copies that
 * name out, and CloseDesktop drops the entry. The name is fixed at opening, so a handle keeps its
 * old name when the state changes and a caller must open again to see the new one. One mutex
 * guards the handle table and the counter.
 */
#include "Win32Ersatz/Desktop.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

std::mutex schloss;
std::uintptr_t naechster = 0x7000;
// Callers hold schloss. The table is never freed, so calls made while static objects are being
// destroyed still find it.
std::map<std::uintptr_t, std::wstring>& offene() {
  static auto* tabelle = new std::map<std::uintptr_t, std::wstring>;
  return *tabelle;
}

std::wstring eingabedesktop() {
  const auto gesetzt = Win32Ersatz::liesZustand("eingabedesktop");
  const std::string name = gesetzt && !gesetzt->empty() ? *gesetzt : "Default";
  return std::wstring(name.begin(), name.end());  // desktop names are ASCII
}

}  // namespace

HDESK OpenInputDesktop(DWORD, BOOL, ACCESS_MASK) {
  if (auto fehler = Win32Ersatz::injizierterFehler("OpenInputDesktop")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return nullptr;
  }
  if (Win32Ersatz::liesZustand("eingabedesktop.unlesbar").value_or("0") == "1") {
    SetLastError(ERROR_ACCESS_DENIED);  // the secure desktop, seen by a normal process
    return nullptr;
  }
  std::lock_guard<std::mutex> sperre(schloss);
  // Values rise by 4 and are not handed out again (the first is 0x7004), so a closed handle stays
  // invalid.
  naechster += 4;
  offene()[naechster] = eingabedesktop();
  return reinterpret_cast<HDESK>(naechster);
}

BOOL CloseDesktop(HDESK desktop) {
  std::lock_guard<std::mutex> sperre(schloss);
  if (offene().erase(reinterpret_cast<std::uintptr_t>(desktop)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL GetUserObjectInformationW(HANDLE object, int index, PVOID info, DWORD length, LPDWORD lengthNeeded) {
  std::wstring name;
  {
    std::lock_guard<std::mutex> sperre(schloss);
    auto it = offene().find(reinterpret_cast<std::uintptr_t>(object));
    if (it == offene().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    name = it->second;
  }
  if (index != UOI_NAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (auto fehler = Win32Ersatz::injizierterFehler("GetUserObjectInformationW")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return FALSE;
  }
  // Counted in bytes with the terminator: "Default" needs 8 * sizeof(WCHAR).
  const DWORD noetig = static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
  if (lengthNeeded != nullptr) *lengthNeeded = noetig;
  if (info == nullptr || length < noetig) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(info, name.c_str(), noetig);
  return TRUE;
}

namespace Win32Ersatz::Steuerung {

void setzeEingabedesktop(const std::string& name) { schreibeZustand("eingabedesktop", name); }

}  // namespace Win32Ersatz::Steuerung
