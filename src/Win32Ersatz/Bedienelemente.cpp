/*
 * Keeps a model of windows in memory and answers the Windows window, dialog and control calls from
 * it, without drawing anything. Each window is one record in the map of the shared state, entered
 * by fensterAngelegt and taken out by fensterWeg, and one mutex guards that state. Static texts,
 * buttons and list boxes get their window procedures from eingebauteKlasse; clicks and selections
 * travel from there to the parent as WM_COMMAND. The mutex is not recursive and the window
 * procedures take it themselves, so functions read or change records under the lock, copy what
 * they need, and send messages only after letting it go.
 */
#include "Win32Ersatz/Bedienelemente.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Win32Ersatz/Bedienstand.h"
#include "Win32Ersatz/Datei.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"

namespace Win32Ersatz::Bedienstand {

// Created on first use and never freed, so references to it stay valid even while static objects
// are being destroyed at process exit.
Stand& stand() {
  static Stand* s = new Stand;
  return *s;
}

// Asks for the size first and converts in a second call. The length is passed explicitly, so no
// closing null is counted; empty text returns early because WideCharToMultiByte refuses a length
// of 0. A failed conversion gives an empty string.
std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string aus(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), aus.data(), n, nullptr, nullptr);
  return aus;
}

std::wstring wtext(LPCWSTR t) { return t ? std::wstring(t) : std::wstring(); }

// Direct children in the order they were created: the map is keyed by handle, so the result is
// sorted by the running number `folge`. Tab order, radio groups and GetWindow all rest on this
// order. A null `eltern` yields the top-level windows. The caller holds the lock.
std::vector<HWND> kinderVon(Stand& s, HWND eltern) {
  std::vector<std::pair<std::uint64_t, HWND>> liste;
  for (const auto& [h, f] : s.fenster) {
    if (f.eltern == eltern) liste.push_back({f.folge, h});
  }
  std::sort(liste.begin(), liste.end());
  std::vector<HWND> aus;
  for (const auto& [_, h] : liste) aus.push_back(h);
  return aus;
}

}  // namespace Win32Ersatz::Bedienstand

using namespace Win32Ersatz::Bedienstand;

namespace {

std::wstring gross(std::wstring t) {
  for (auto& c : t) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return t;
}

// Copies as much of `text` as fits into a buffer of `size` characters, with
// the closing null; the characters copied.
int kopiere(const std::wstring& text, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // One place is kept for the closing null: "Hallo" into a buffer of 4 gives "Hal" and returns 3.
  const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
  std::wmemcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// Only the window's class is upper-cased, so `name` must already be in capitals.
bool istKlasse(const Fensterangaben& f, const wchar_t* name) { return gross(f.klasse) == name; }

// The access character of a marked text, upper-cased; 0 without one.
wchar_t zugriff(const std::wstring& text) {
  // The loop ends before the last character, so a trailing & marks nothing. A doubled && is a
  // literal ampersand and is skipped as a pair: "A && &b" gives B.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(text[i + 1])));
  }
  return 0;
}
// A window counts as visible only if its whole chain of parents is visible too; a parent whose
// record is gone hides it as well. The caller holds the lock.
bool wirklichSichtbar(Stand& s, HWND h) {
  for (HWND w = h; w != nullptr;) {
    auto it = s.fenster.find(w);
    if (it == s.fenster.end() || !it->second.sichtbar) return false;
    w = it->second.eltern;
  }
  return true;
}

// Climbs to the window without a parent. An unknown handle is returned as it is, so the result
// need not have a record. The caller holds the lock.
HWND oberstes(Stand& s, HWND h) {
  while (h != nullptr) {
    auto it = s.fenster.find(h);
    if (it == s.fenster.end() || it->second.eltern == nullptr) return h;
    h = it->second.eltern;
  }
  return h;
}

// Call it only with the state's lock let go: the receiving window procedure takes the same lock.
LRESULT sende(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) { return SendMessageW(fenster, nachricht, w, l); }

// What every built-in control answers alike: its font and its text.
bool gemeinsam(HWND fenster, UINT nachricht, WPARAM w, LPARAM l, LRESULT* ergebnis);

// Makes `neu` the foreground window and tells both windows.
void aktiviere(HWND neu) {
  HWND alt = nullptr;
  alt = GetForegroundWindow();
  if (alt == neu) return;
  // The foreground changes before either window is told. The old window then hears of it before
  // the new one; with `neu` null only the old one gets a message.
  Win32Ersatz::Steuerung::setzeVordergrund(neu);
  if (alt) sende(alt, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(neu));
  if (neu) {
    bool minimiert = false;
    {
      auto& s = stand();
      std::lock_guard<std::mutex> sperre(s.sperre);
      auto it = s.fenster.find(neu);
      minimiert = it != s.fenster.end() && it->second.minimiert;
    }
    // The high word tells the receiver whether it was activated while minimized. It was read in a
    // block of its own so that the lock is free again here.
    sende(neu, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, minimiert ? 1 : 0), reinterpret_cast<LPARAM>(alt));
  }
}

// Changes the check mark under the lock, then notifies the parent without it. Unknown or disabled
// buttons and group boxes do nothing, so the parent hears only of clicks that took effect.
void klicke(HWND knopf) {
  HWND eltern = nullptr;
  int kennung = 0;
  {
    auto& s = stand();
    std::lock_guard<std::mutex> sperre(s.sperre);
    auto it = s.fenster.find(knopf);
    if (it == s.fenster.end() || !it->second.bedienbar) return;
    auto& f = it->second;
    const DWORD art = f.stil & BS_TYPEMASK;
    if (art == BS_GROUPBOX) return;
    if (art == BS_AUTOCHECKBOX) f.haken = f.haken == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    if (art == BS_AUTORADIOBUTTON) {
      // The radio buttons of one group: from the WS_GROUP before it to the next.
      auto geschwister = kinderVon(s, f.eltern);
      auto pos = std::find(geschwister.begin(), geschwister.end(), knopf) - geschwister.begin();
      auto anfang = pos;
      while (anfang > 0 && !(s.fenster[geschwister[static_cast<std::size_t>(anfang)]].stil & WS_GROUP)) --anfang;
      // With children A (WS_GROUP), B, C (WS_GROUP), D, a click on B walks back to A, clears A and
      // B and stops at C, so the group of C and D keeps its choice. Without any WS_GROUP before
      // the button, the group starts at the first child.
      for (auto i = static_cast<std::size_t>(anfang); i < geschwister.size(); ++i) {
        auto& g = s.fenster[geschwister[i]];
        if (i > static_cast<std::size_t>(anfang) && (g.stil & WS_GROUP)) break;
        if ((g.stil & BS_TYPEMASK) == BS_AUTORADIOBUTTON) g.haken = BST_UNCHECKED;
      }
      // Set after the loop, because the loop clears the clicked button along with the others.
      f.haken = BST_CHECKED;
    }
    eltern = f.eltern;
    kennung = f.kennung;
  }
  // Uses only the copied values: once the lock is gone another thread may change the records, and
  // the handler may even destroy the button.
  if (eltern) sende(eltern, WM_COMMAND, MAKEWPARAM(kennung, BN_CLICKED), reinterpret_cast<LPARAM>(knopf));
}

LRESULT CALLBACK statisch(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  if (LRESULT e = 0; gemeinsam(fenster, nachricht, w, l, &e)) return e;
  // The marker goes through the queue twice. Reposting it places it behind what was queued by
  // then, so at the second round the messages that the first round found waiting have had their
  // turn.
  if (nachricht == marke) {
    auto* stand = reinterpret_cast<Markenstand*>(l);
    bool nochmal = false;
    {
      // Woken under the lock: the waiter frees the marker as soon as it
      // sees the second round, which it can only once the lock is let go.
      std::lock_guard<std::mutex> sperre(stand->sperre);
      nochmal = ++stand->runden < 2;
      if (!nochmal) stand->wach.notify_all();
    }
    // Decided by the local copy: after the last round the waiter may already have freed the
    // marker, so it must not be touched here. On the first round it is still waiting and the
    // pointer stays valid.
    if (nochmal) PostMessageW(fenster, marke, 0, l);
  }
  return 0;
}

LRESULT CALLBACK knopf(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  if (LRESULT e = 0; gemeinsam(fenster, nachricht, w, l, &e)) return e;
  auto& s = stand();
  switch (nachricht) {
    case BM_GETCHECK:
    // Both queries return just the check mark; no pushed or focus state is kept.
    case BM_GETSTATE: {
      std::lock_guard<std::mutex> sperre(s.sperre);
      auto it = s.fenster.find(fenster);
      return it == s.fenster.end() ? 0 : it->second.haken;
    }
    case BM_SETCHECK: {
      std::lock_guard<std::mutex> sperre(s.sperre);
      auto it = s.fenster.find(fenster);
      if (it != s.fenster.end()) it->second.haken = static_cast<int>(w);
      return 0;
    }
    // Runs without the lock, since klicke takes it itself.
    case BM_CLICK: klicke(fenster); return 0;
    default: return 0;
  }
}

// Answers the list messages under the lock and returns straight from the switch. Only a selection
// that must be reported leaves it by `break` and reaches the WM_COMMAND below, after the lock is
// released.
LRESULT CALLBACK liste(HWND fenster, UINT nachricht, WPARAM w, LPARAM l) {
  if (LRESULT e = 0; gemeinsam(fenster, nachricht, w, l, &e)) return e;
  auto& s = stand();
  HWND eltern = nullptr;
  int kennung = 0;
  {
    std::lock_guard<std::mutex> sperre(s.sperre);
    auto it = s.fenster.find(fenster);
    if (it == s.fenster.end()) return LB_ERR;
    auto& f = it->second;
    const auto n = static_cast<int>(f.eintraege.size());
    switch (nachricht) {
      // `n` was taken before the insertion, so it is the index of the new entry: with 3 entries
      // present the new one gets index 3.
      case LB_ADDSTRING: f.eintraege.push_back(wtext(reinterpret_cast<LPCWSTR>(l))); return n;
      case LB_RESETCONTENT:
        f.eintraege.clear();
        f.auswahl = LB_ERR;
        return 0;
      case LB_SETCURSEL: {
        const auto i = static_cast<int>(static_cast<LONG_PTR>(w));
        // An index outside the list, -1 included, clears the selection and returns LB_ERR.
        f.auswahl = i >= 0 && i < n ? i : LB_ERR;
        return i >= 0 && i < n ? i : LB_ERR;
      }
      case LB_GETCURSEL: return f.auswahl;
      case LB_GETCOUNT: return n;
      // `w` is unsigned, so a negative index arrives as a huge number and fails the same
      // comparison.
      case LB_GETTEXTLEN: return w < static_cast<WPARAM>(n) ? static_cast<LRESULT>(f.eintraege[w].size()) : LB_ERR;
      case LB_GETTEXT:
        if (w >= static_cast<WPARAM>(n)) return LB_ERR;
        // The caller's buffer must hold the text and its closing null, that is LB_GETTEXTLEN plus
        // one characters.
        std::wcscpy(reinterpret_cast<LPWSTR>(l), f.eintraege[w].c_str());
        return static_cast<LRESULT>(f.eintraege[w].size());
      // Selects like LB_SETCURSEL, but refuses a disabled list and tells the parent if the list
      // has LBS_NOTIFY. LB_SETCURSEL itself stays silent.
      case listenWahl: {
        if (!f.bedienbar) return 0;
        const auto i = static_cast<int>(static_cast<LONG_PTR>(w));
        f.auswahl = i >= 0 && i < n ? i : LB_ERR;
        if (!(f.stil & LBS_NOTIFY)) return 0;
        eltern = f.eltern;
        kennung = f.kennung;
        break;
      }
      default: return 0;
    }
  }
  if (eltern) sende(eltern, WM_COMMAND, MAKEWPARAM(kennung, LBN_SELCHANGE), reinterpret_cast<LPARAM>(fenster));
  return 0;
}

// The direct children that Tab can reach, in creation order. The caller holds the lock.
std::vector<HWND> tabfolge(Stand& s, HWND dialog) {
  std::vector<HWND> aus;
  for (HWND h : kinderVon(s, dialog)) {
    const auto& f = s.fenster[h];
    if ((f.stil & WS_TABSTOP) && f.sichtbar && f.bedienbar) aus.push_back(h);
  }
  return aus;
}

}  // namespace

namespace Win32Ersatz {

// Compares class names without regard to case; null means the class is not built in and needs a
// window procedure from elsewhere.
WNDPROC eingebauteKlasse(LPCWSTR className) {
  const auto name = gross(wtext(className));
  if (name == L"STATIC") return statisch;
  if (name == L"BUTTON") return knopf;
  if (name == L"LISTBOX") return liste;
  return nullptr;
}

void fensterAngelegt(HWND window, DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  Fensterangaben f;
  f.klasse = wtext(className);
  f.text = wtext(windowName);
  f.stil = style;
  f.exStil = exStyle;
  // A message-only window is stored without a parent, so its chain of parents ends at once.
  f.eltern = parent == HWND_MESSAGE ? nullptr : parent;
  // For a child window the menu parameter carries the control's number; for other windows it is a
  // real menu and is not kept as a number.
  f.kennung = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<std::intptr_t>(menu)) : 0;
  if (x == CW_USEDEFAULT) x = 40;
  if (y == CW_USEDEFAULT) y = 30;
  f.stelle = RECT{x, y, x + width, y + height};
  f.sichtbar = (style & WS_VISIBLE) != 0;
  f.bedienbar = (style & WS_DISABLED) == 0;
  f.dpi = s.vorgabeDpi;
  // A child takes the DPI of its parent, which may differ from the default if the parent was given
  // another value.
  if (f.eltern) {
    auto it = s.fenster.find(f.eltern);
    if (it != s.fenster.end()) f.dpi = it->second.dpi;
  }
  // The running number only grows, so creation order survives even if a handle value is used
  // again.
  f.folge = ++s.folge;
  s.fenster[window] = std::move(f);
}

void fensterWeg(HWND window) {
  std::vector<HWND> kinder;
  {
    auto& s = stand();
    std::lock_guard<std::mutex> sperre(s.sperre);
    // The children are collected before the record goes and destroyed after the lock is released,
    // because destroying a window can lead back into functions that take it.
    kinder = kinderVon(s, window);
    s.fenster.erase(window);
    if (s.fokus == window) s.fokus = nullptr;
  }
  if (GetForegroundWindow() == window) Win32Ersatz::Steuerung::setzeVordergrund(nullptr);
  for (HWND k : kinder) DestroyWindow(k);
}

// The result tells whether the window is known, not whether the property exists: a known window
// without it gives true and a null `*wert`.
bool lokaleEigenschaft(HWND window, LPCWSTR name, HANDLE* wert) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  auto it = s.fenster.find(window);
  if (it == s.fenster.end()) return false;
  auto p = it->second.eigenschaften.find(wtext(name));
  *wert = p == it->second.eigenschaften.end() ? nullptr : p->second;
  return true;
}

}  // namespace Win32Ersatz

// Opens a function that works on one window: needs a parameter named `window` and provides `s`,
// `sperre`, `it` and `f`. For an unknown handle it sets the last error and returns `fehlwert` from
// the enclosing function. The lock lasts to the end of the enclosing scope, so code that sends
// messages must leave that scope or unlock first.
#define MIT_FENSTER(fehlwert)                          \
  auto& s = stand();                                   \
  std::unique_lock<std::mutex> sperre(s.sperre);       \
  auto it = s.fenster.find(window);                    \
  if (it == s.fenster.end()) {                         \
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);         \
    return fehlwert;                                   \
  }                                                    \
  auto& f = it->second;

// Notes under the lock what has to follow, then sends WM_SIZE and activates in that order without
// it. Returns whether the window was visible before, not whether the call succeeded.
int ShowWindow(HWND window, int command) {
  bool warSichtbar = false, aktivieren = false, groesse = false, klein = false;
  bool oben = false;
  {
    MIT_FENSTER(FALSE)
    warSichtbar = f.sichtbar;
    oben = f.eltern == nullptr;
    switch (command) {
      case SW_HIDE: f.sichtbar = false; break;
      case SW_SHOWNOACTIVATE:
      case SW_SHOWNA: f.sichtbar = true; break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
        f.sichtbar = true;
        // WM_SIZE follows only a real change: minimizing a window that is already minimized sends
        // none.
        groesse = !f.minimiert;
        f.minimiert = true;
        klein = true;
        break;
      case SW_RESTORE:
        f.sichtbar = true;
        groesse = f.minimiert;
        f.minimiert = false;
        // Only top-level windows are activated; a child is just shown.
        aktivieren = oben;
        break;
      default:
        f.sichtbar = true;
        aktivieren = oben;
        break;
    }
    if (!f.sichtbar && s.fokus && (s.fokus == window)) s.fokus = nullptr;
    if (command == SW_HIDE && oben) {
      // Released early because aktiviere sends WM_ACTIVATE to the window being hidden. `f` must
      // not be used after this.
      sperre.unlock();
      if (GetForegroundWindow() != window) return warSichtbar ? TRUE : FALSE;
      aktiviere(nullptr);
      return warSichtbar ? TRUE : FALSE;
    }
  }
  if (groesse) sende(window, WM_SIZE, klein ? SIZE_MINIMIZED : SIZE_RESTORED, 0);
  if (aktivieren) aktiviere(window);
  return warSichtbar ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags) {
  MIT_FENSTER(FALSE)
  if (!(flags & SWP_NOMOVE)) {
    // Moving keeps the size, and resizing below starts from the new corner. A window at
    // (10,10)-(110,60) moved to (20,30) becomes (20,30)-(120,80); a size of 200 by 100 then makes
    // it (20,30)-(220,130).
    const LONG b = f.stelle.right - f.stelle.left, h = f.stelle.bottom - f.stelle.top;
    f.stelle = RECT{x, y, x + b, y + h};
  }
  if (!(flags & SWP_NOSIZE)) {
    f.stelle.right = f.stelle.left + width;
    f.stelle.bottom = f.stelle.top + height;
  }
  if (!(flags & SWP_NOZORDER)) {
    // Only the topmost mark is kept; any other `after` changes nothing, and the order of siblings
    // stays that of creation.
    if (after == HWND_TOPMOST) f.obenauf = true;
    if (after == HWND_NOTOPMOST) f.obenauf = false;
  }
  if (flags & SWP_SHOWWINDOW) f.sichtbar = true;
  if (flags & SWP_HIDEWINDOW) f.sichtbar = false;
  return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  MIT_FENSTER(FALSE)
  f.text = wtext(text);
  return TRUE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int size) {
  MIT_FENSTER(0)
  return kopiere(f.text, buffer, size);
}

int GetClassNameW(HWND window, LPWSTR buffer, int size) {
  MIT_FENSTER(0)
  return kopiere(f.klasse, buffer, size);
}

BOOL EnableWindow(HWND window, BOOL enable) {
  MIT_FENSTER(FALSE)
  const bool war = f.bedienbar;
  f.bedienbar = enable != FALSE;
  // A disabled window cannot keep the focus, matching SetFocus, which refuses to give it to one.
  if (!f.bedienbar && s.fokus == window) s.fokus = nullptr;
  return war ? FALSE : TRUE;  // nonzero when it was disabled before
}

BOOL IsWindowEnabled(HWND window) {
  MIT_FENSTER(FALSE)
  return f.bedienbar ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  return wirklichSichtbar(s, window) ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
  MIT_FENSTER(FALSE)
  return f.minimiert ? TRUE : FALSE;
}

BOOL IsWindow(HWND window) {
  MIT_FENSTER(FALSE)
  (void)f;
  return TRUE;
}

BOOL IsChild(HWND parent, HWND window) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  for (HWND h = window; h != nullptr;) {
    auto it = s.fenster.find(h);
    if (it == s.fenster.end()) return FALSE;
    h = it->second.eltern;
    // Grandchildren count too, but a window is not its own child. The null test keeps a null
    // `parent` from matching the end of the chain.
    if (h == parent && h != nullptr) return TRUE;
  }
  return FALSE;
}

HWND GetParent(HWND window) {
  MIT_FENSTER(nullptr)
  return f.eltern;
}

// Creation order takes the place of the z-order: GW_CHILD gives the oldest child and GW_HWNDNEXT
// the sibling created next. Other commands give null.
HWND GetWindow(HWND window, UINT command) {
  MIT_FENSTER(nullptr)
  if (command == GW_CHILD) {
    auto k = kinderVon(s, window);
    return k.empty() ? nullptr : k.front();
  }
  if (command == GW_HWNDNEXT) {
    auto k = kinderVon(s, f.eltern);
    auto pos = std::find(k.begin(), k.end(), window);
    return pos == k.end() || pos + 1 == k.end() ? nullptr : *(pos + 1);
  }
  return nullptr;
}

int GetDlgCtrlID(HWND window) {
  MIT_FENSTER(0)
  return f.kennung;
}

// Searches direct children only; if several share a number, the one created first wins.
HWND GetDlgItem(HWND dialog, int id) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  for (HWND h : kinderVon(s, dialog)) {
    if (s.fenster[h].kennung == id) return h;
  }
  return nullptr;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  MIT_FENSTER(0)
  if (index == GWL_STYLE) return static_cast<LONG_PTR>(f.stil | (f.sichtbar ? WS_VISIBLE : 0u) | (f.bedienbar ? 0u : WS_DISABLED));
  if (index == GWL_EXSTYLE) return static_cast<LONG_PTR>(f.exStil);
  return 0;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  MIT_FENSTER(FALSE)
  RECT r = f.stelle;
  // Each ancestor adds its own corner: a child at (10,20) in a top-level window at (100,200) has
  // its left edge at 110 and its top at 220.
  for (HWND e = f.eltern; e != nullptr;) {
    auto p = s.fenster.find(e);
    if (p == s.fenster.end()) break;
    // A child's place is relative to its parent's client area, which starts
    // at the parent's outer corner here: the stand-in draws no frame.
    r.left += p->second.stelle.left;
    r.right += p->second.stelle.left;
    r.top += p->second.stelle.top;
    r.bottom += p->second.stelle.top;
    e = p->second.eltern;
  }
  if (rect) *rect = r;
  return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
  MIT_FENSTER(FALSE)
  if (rect) *rect = RECT{0, 0, f.stelle.right - f.stelle.left, f.stelle.bottom - f.stelle.top};
  return TRUE;
}

BOOL InvalidateRect(HWND, const RECT*, BOOL) { return TRUE; }

HWND GetFocus(void) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  return s.fokus;
}

// Returns the previous focus. Null can mean failure or that nothing had the focus, and only the
// last error tells them apart. No focus messages are sent.
HWND SetFocus(HWND window) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  const HWND alt = s.fokus;
  if (window == nullptr) {
    s.fokus = nullptr;
    return alt;
  }
  auto it = s.fenster.find(window);
  if (it == s.fenster.end() || !it->second.bedienbar) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  s.fokus = window;
  return alt;
}

BOOL SetForegroundWindow(HWND window) {
  {
    auto& s = stand();
    std::lock_guard<std::mutex> sperre(s.sperre);
    // Checked in a block of its own, because aktiviere takes the lock again and would block if it
    // were still held.
    if (!s.fenster.count(window)) return FALSE;
  }
  aktiviere(window);
  return TRUE;
}

BOOL FlashWindowEx(const FLASHWINFO* info) {
  if (!info) return FALSE;
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  // Each call is noted, repeats and unknown handles included.
  s.geblinkt.push_back(info->hwnd);
  return FALSE;
}

BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data) {
  MIT_FENSTER(FALSE)
  f.eigenschaften[wtext(name)] = data;
  return TRUE;
}

HANDLE RemovePropW(HWND window, LPCWSTR name) {
  MIT_FENSTER(nullptr)
  auto p = f.eigenschaften.find(wtext(name));
  if (p == f.eigenschaften.end()) return nullptr;
  HANDLE wert = p->second;
  f.eigenschaften.erase(p);
  // The stored value goes back to the caller, who has to free whatever it refers to; nothing here
  // releases it.
  return wert;
}

namespace {

// True means the message was answered and `*ergebnis` is set; false leaves it to the control's own
// procedure. The lock ends with this call, so that procedure can take it again.
bool gemeinsam(HWND fenster, UINT nachricht, WPARAM w, LPARAM l, LRESULT* ergebnis) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  auto it = s.fenster.find(fenster);
  if (it == s.fenster.end()) return false;
  auto& f = it->second;
  switch (nachricht) {
    case WM_SETFONT: f.schrift = reinterpret_cast<HFONT>(w); *ergebnis = 0; return true;
    case WM_GETFONT: *ergebnis = reinterpret_cast<LRESULT>(f.schrift); return true;
    case WM_SETTEXT: f.text = wtext(reinterpret_cast<LPCWSTR>(l)); *ergebnis = TRUE; return true;
    default: return false;
  }
}

}  // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  const auto folge = tabfolge(s, dialog);
  if (folge.empty()) return nullptr;
  auto pos = std::find(folge.begin(), folge.end(), control);
  // A control that is not in the tab order, such as null or a disabled one, starts from the near
  // end: the first going forward, the last going back. Otherwise the order wraps around.
  if (pos == folge.end()) return previous ? folge.back() : folge.front();
  if (previous) return pos == folge.begin() ? folge.back() : *(pos - 1);
  return pos + 1 == folge.end() ? folge.front() : *(pos + 1);
}

// Finds out under the lock what the key means and acts on it afterwards. TRUE means the message is
// used up and the caller must not dispatch it as well.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !dialog) return FALSE;
  auto& s = stand();
  HWND ziel = nullptr;
  bool klick = false;
  {
    std::lock_guard<std::mutex> sperre(s.sperre);
    // Messages for windows outside this dialog are left to the caller's loop.
    if (msg->hwnd != dialog && oberstes(s, msg->hwnd) != dialog) return FALSE;
    const bool zeichen = msg->message == WM_SYSCHAR || msg->message == WM_CHAR;
    if (msg->message == WM_KEYDOWN) {
      const auto taste = msg->wParam;
      if (taste == VK_TAB) {
        const auto folge = tabfolge(s, dialog);
        if (!folge.empty()) {
          auto pos = std::find(folge.begin(), folge.end(), s.fokus);
          // Wraps from the last control to the first, and also starts at the first when the focus
          // is nowhere in the order.
          s.fokus = pos == folge.end() || pos + 1 == folge.end() ? folge.front() : *(pos + 1);
        }
        return TRUE;
      }
      if (taste == VK_ESCAPE) {
        // With `klick` still false, the dialog gets IDCANCEL below, as if its cancel button had
        // been pressed.
        ziel = dialog;
      } else if (taste == VK_SPACE && s.fokus && istKlasse(s.fenster[s.fokus], L"BUTTON")) {
        ziel = s.fokus;
        klick = true;
      } else if (taste == VK_RETURN) {
        // Return is used up without pressing a button.
        return TRUE;
      } else {
        return FALSE;
      }
    } else if (zeichen) {
      // Access keys: the first visible, enabled control whose text marks the letter.
      const auto gesucht = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(msg->wParam)));
      for (HWND h : kinderVon(s, dialog)) {
        const auto& f = s.fenster[h];
        if (!f.sichtbar || !f.bedienbar || zugriff(f.text) != gesucht) continue;
        if (istKlasse(f, L"BUTTON") && (f.stil & BS_TYPEMASK) != BS_GROUPBOX) {
          s.fokus = h;
          ziel = h;
          klick = true;
        }
        // The first control that marks the letter ends the search even if it is no button; then
        // nothing is clicked.
        break;
      }
      // An unmatched Alt combination is used up, while a plain character goes back to the caller
      // so that the focused control can still receive it.
      if (!ziel) return msg->message == WM_SYSCHAR ? TRUE : FALSE;
    } else {
      return FALSE;
    }
  }
  if (klick) {
    klicke(ziel);
  } else {
    sende(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  }
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  const auto n = wtext(name);
  auto it = s.nachrichtennamen.find(n);
  if (it != s.nachrichtennamen.end()) return it->second;
  // Numbers grow with the count of names: the first gets 0xC100, the second 0xC101. This stays
  // unique only as long as names are never removed from the map.
  const UINT nummer = 0xC000u + static_cast<UINT>(s.nachrichtennamen.size()) + 0x100u;
  s.nachrichtennamen[n] = nummer;
  return nummer;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR) {
  // The address of a static byte serves as a handle that is not null. It can be compared and
  // passed on, but there is no object behind it to read or free.
  static char pfeil;
  return &pfeil;
}

HBRUSH GetSysColorBrush(int) {
  static char pinsel;
  return &pinsel;
}

DPI_AWARENESS_CONTEXT SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT) {
  static char vorher;
  return &vorher;
}

UINT GetDpiForWindow(HWND window) {
  MIT_FENSTER(0)
  return f.dpi;
}

int GetSystemMetricsForDpi(int index, UINT dpi) {
  const auto skaliere = [dpi](int v) {
    // Scales from 96 DPI and rounds: a small icon at 144 DPI is 16 * 144 / 96 = 24 pixels.
    return static_cast<int>(std::lround(v * static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI));
  };
  switch (index) {
    case SM_CXSMICON: return skaliere(16);
    case SM_CXICON: return skaliere(32);
    default: return 0;
  }
}

BOOL SystemParametersInfoForDpi(UINT action, UINT, PVOID data, UINT, UINT dpi) {
  if (action != SPI_GETNONCLIENTMETRICS || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Lets this call fail on demand with a chosen error code, so that callers' fallback paths can be
  // exercised.
  if (auto fehler = Win32Ersatz::injizierterFehler("SystemParametersInfoForDpi")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return FALSE;
  }
  auto* m = static_cast<NONCLIENTMETRICSW*>(data);
  if (m->cbSize != sizeof(NONCLIENTMETRICSW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Saved first, because the memset below wipes the caller's size field as well.
  const UINT groesse = m->cbSize;
  std::memset(m, 0, sizeof *m);
  m->cbSize = groesse;
  // A negative height means character height rather than cell height: 120 DPI gives 12 * 120 / 96
  // = 15, stored as -15.
  m->lfMessageFont.lfHeight = -static_cast<LONG>(std::lround(12.0 * dpi / USER_DEFAULT_SCREEN_DPI));
  m->lfMessageFont.lfWeight = 400;
  const wchar_t name[] = L"Segoe UI";
  // The array's size includes the closing null, so 9 characters are copied for the 8 of the name.
  std::wmemcpy(m->lfMessageFont.lfFaceName, name, sizeof name / sizeof name[0]);
  return TRUE;
}

BOOL AdjustWindowRectExForDpi(LPRECT rect, DWORD style, BOOL, DWORD, UINT dpi) {
  if (!rect) return FALSE;
  if (style & WS_CAPTION) {
    // Grows the client area to the outer size: at 96 DPI (0,0)-(200,100) becomes
    // (-8,-31)-(208,108). At 144 DPI the border is 12 and the title 47, as 46.5 rounds up.
    const auto rand = static_cast<LONG>(std::lround(8.0 * dpi / USER_DEFAULT_SCREEN_DPI));
    const auto titel = static_cast<LONG>(std::lround(31.0 * dpi / USER_DEFAULT_SCREEN_DPI));
    rect->left -= rand;
    rect->right += rand;
    rect->bottom += rand;
    rect->top -= titel;
  }
  return TRUE;
}


HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }
void CoUninitialize(void) {}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) {
  const std::wstring ordner = L"C:\\Windows\\system32";
  // The two results count differently: a buffer that is too small gets the needed size with the
  // closing null, 20, while success returns the length without it, 19.
  if (!buffer || size <= ordner.size()) return static_cast<UINT>(ordner.size() + 1);
  std::wmemcpy(buffer, ordner.c_str(), ordner.size() + 1);
  return static_cast<UINT>(ordner.size());
}

HANDLE CreateActCtxW(const ACTCTXW* context) {
  // This call reports failure as INVALID_HANDLE_VALUE, so callers must not test for null.
  if (!context || !context->lpSource) return INVALID_HANDLE_VALUE;
  static char kontext;
  return &kontext;
}

BOOL ActivateActCtx(HANDLE, ULONG_PTR* cookie) {
  if (cookie) *cookie = 1;
  return TRUE;
}
