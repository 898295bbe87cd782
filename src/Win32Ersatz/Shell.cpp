// The stand-in's shell: the notification area, pop-up menus and the
// shell's "open", recorded for the test driver.
#include <algorithm>
#include <mutex>
#include <string>

#include "Win32Ersatz/Bedienstand.h"
#include "Win32Ersatz/Maschine.h"

using namespace Win32Ersatz::Bedienstand;

// The icon is identified by the pair of window and uID. Each call with data is logged in
// symbolaufrufe together with its outcome, failed and unknown messages included; only a null data
// pointer returns without a trace.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data) {
  if (!data) return FALSE;
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  const auto schluessel = std::make_pair(data->hWnd, data->uID);
  auto it = s.symbole.find(schluessel);
  Win32Ersatz::Steuerung::Symbolaufruf aufruf{message, utf8(data->szTip), data->hIcon != nullptr, false};
  bool ok = false;
  switch (message) {
    case NIM_ADD:
      // Adding fails without a taskbar and for a pair that is already present. The injected error
      // is asked for last, so only by an add that would otherwise succeed.
      if (!s.taskleiste || it != s.symbole.end() || Win32Ersatz::injizierterFehler("Shell_NotifyIconW")) break;
      s.symbole[schluessel] = {reinterpret_cast<std::uintptr_t>(data->hWnd), data->uID, data->uFlags,
                               data->uCallbackMessage, reinterpret_cast<std::uintptr_t>(data->hIcon),
                               utf8(data->szTip), 0};
      ok = true;
      break;
    case NIM_MODIFY:
      if (it == s.symbole.end()) break;
      // Only the fields flagged in uFlags are replaced; the others keep what the add or an earlier
      // change stored.
      if (data->uFlags & NIF_ICON) it->second.symbol = reinterpret_cast<std::uintptr_t>(data->hIcon);
      if (data->uFlags & NIF_TIP) it->second.kurzinfo = utf8(data->szTip);
      if (data->uFlags & NIF_MESSAGE) it->second.rueckruf = data->uCallbackMessage;
      ok = true;
      break;
    case NIM_DELETE:
      if (it == s.symbole.end()) break;
      s.symbole.erase(it);
      ok = true;
      break;
    case NIM_SETVERSION:
      if (it == s.symbole.end()) break;
      it->second.version = data->uVersion;
      ok = true;
      break;
    default: break;
  }
  aufruf.ok = ok;
  s.symbolaufrufe.push_back(aufruf);
  return ok ? TRUE : FALSE;
}

HMENU CreatePopupMenu(void) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  // The address of a one-byte allocation serves as the handle, so it is unique until DestroyMenu
  // frees it.
  auto* m = new char;
  s.menues[m] = Menue{};
  return m;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  auto it = s.menues.find(menu);
  if (it == s.menues.end()) return FALSE;
  it->second.eintraege.push_back({flags, id, (flags & MF_SEPARATOR) ? std::string() : utf8(wtext(text))});
  return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT, int x, int y, HWND owner, LPVOID) {
  // Declared outside the block so that the lock is already released when the command is posted.
  UINT_PTR wahl = 0;
  {
    auto& s = stand();
    std::lock_guard<std::mutex> sperre(s.sperre);
    auto it = s.menues.find(menu);
    if (it == s.menues.end()) return FALSE;
    s.gezeigteMenues.push_back(it->second.eintraege);
    s.zeiger = POINT{x, y};
    // Each menu shown uses up one prepared choice, even one that turns out not to fit; with none
    // prepared the menu counts as dismissed.
    if (!s.menueWahl.empty()) {
      wahl = s.menueWahl.front();
      s.menueWahl.erase(s.menueWahl.begin());
    }
    const bool gibt = std::any_of(it->second.eintraege.begin(), it->second.eintraege.end(), [&](const auto& e) {
      return wahl != 0 && e.kennung == wahl && !(e.art & (MF_GRAYED | MF_SEPARATOR));
    });
    // A choice that is absent, greyed or a separator posts nothing, yet the call still returns
    // TRUE.
    if (!gibt) wahl = 0;
  }
  // The chosen entry arrives later, as a posted command.
  if (wahl != 0) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(wahl, 0), 0);
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  // An unknown or already destroyed handle stops here, so the byte is never deleted twice.
  if (!s.menues.erase(menu)) return FALSE;
  delete static_cast<char*>(menu);
  return TRUE;
}

BOOL EndMenu(void) { return TRUE; }

// Starts nothing: the request is recorded and the prepared result handed back.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, int show) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  s.shellaufrufe.push_back({reinterpret_cast<std::uintptr_t>(owner), utf8(wtext(verb)), utf8(wtext(file)),
                            utf8(wtext(parameters)), show});
  return reinterpret_cast<HINSTANCE>(s.shellErgebnis);
}
