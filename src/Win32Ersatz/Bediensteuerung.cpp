// The test driver's side of the controls, GDI and shell (Steuerung.h).
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Win32Ersatz/Bedienstand.h"

using namespace Win32Ersatz::Bedienstand;

namespace Win32Ersatz::Steuerung {

// Changes the default only. Windows that already have a record keep their DPI until aendereDpi is
// called for them.
void setzeDpi(unsigned int dpi) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  s.vorgabeDpi = dpi;
}

void aendereDpi(std::uintptr_t fenster, unsigned int dpi) {
  // Static because the message carries only its address and is handled after this function has
  // returned.
  static RECT vorschlag;
  {
    auto& s = stand();
    std::lock_guard<std::mutex> sperre(s.sperre);
    auto it = s.fenster.find(reinterpret_cast<HWND>(fenster));
    if (it == s.fenster.end()) return;
    it->second.dpi = dpi;
    // Reaches direct children only; a child's own children keep their value.
    for (auto& [h, f] : s.fenster) {
      if (f.eltern == reinterpret_cast<HWND>(fenster)) f.dpi = dpi;
    }
    // The suggested rectangle is the present place, not scaled to the new DPI.
    vorschlag = it->second.stelle;
  }
  // Both words carry the DPI, for example 0x00900090 for 144.
  PostMessageW(reinterpret_cast<HWND>(fenster), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&vorschlag));
}

// Considers top-level windows only and compares the case as well. With several matches the lowest
// handle wins, since the map is ordered by handle and not by creation.
std::optional<std::uintptr_t> fensterMitKlasse(const std::string& klasse) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  for (const auto& [h, f] : s.fenster) {
    if (f.eltern == nullptr && utf8(f.klasse) == klasse) return reinterpret_cast<std::uintptr_t>(h);
  }
  return std::nullopt;
}

std::optional<std::uintptr_t> kind(std::uintptr_t fenster, int kennung) {
  HWND h = GetDlgItem(reinterpret_cast<HWND>(fenster), kennung);
  if (!h) return std::nullopt;
  return reinterpret_cast<std::uintptr_t>(h);
}

// Must not be called on the control's own thread: that thread would wait here instead of handling
// the marker, and the call would return false after ten seconds.
bool warteAufFaden(std::uintptr_t text) {
  auto stand = std::make_shared<Markenstand>();
  // Only the first marker is posted here; the handler has to post the second and count both
  // rounds. The message carries a plain pointer that owns nothing.
  if (!PostMessageW(reinterpret_cast<HWND>(text), marke, 0, reinterpret_cast<LPARAM>(stand.get()))) return false;
  std::unique_lock<std::mutex> sperre(stand->sperre);
  // The condition is checked before waiting too, so rounds finished earlier are not missed.
  if (stand->wach.wait_for(sperre, std::chrono::seconds(10), [&] { return stand->runden >= 2; })) return true;
  // The thread is stuck: the marker must outlive it.
  new std::shared_ptr<Markenstand>(stand);
  return false;
}

// Returns before the click is handled; warteAufFaden waits for its effects.
void klicke(std::uintptr_t bedienelement) {
  PostMessageW(reinterpret_cast<HWND>(bedienelement), BM_CLICK, 0, 0);
}

// Uses a message of its own because LB_SETCURSEL raises no LBN_SELCHANGE in Win32.
void waehle(std::uintptr_t liste, int eintrag) {
  PostMessageW(reinterpret_cast<HWND>(liste), listenWahl, static_cast<WPARAM>(eintrag), 0);
}

// The key goes to the focused window, otherwise to the foreground window, and is dropped if there
// is neither. No key release is posted.
void drueckeTaste(unsigned int vk, bool alt) {
  HWND ziel = nullptr;
  {
    auto& s = stand();
    std::lock_guard<std::mutex> sperre(s.sperre);
    ziel = s.fokus;
  }
  if (!ziel) ziel = GetForegroundWindow();
  if (!ziel) return;
  if (alt) {
    PostMessageW(ziel, WM_SYSKEYDOWN, vk, 0);
    // Virtual key codes of letters are the capitals, so 'N' (78) is sent as 'n' (110).
    PostMessageW(ziel, WM_SYSCHAR, static_cast<WPARAM>(std::tolower(static_cast<int>(vk))), 0);
  } else {
    PostMessageW(ziel, WM_KEYDOWN, vk, 0);
    // Only letters produce a character; Tab, Enter or digits arrive as WM_KEYDOWN alone.
    if (vk >= 'A' && vk <= 'Z') PostMessageW(ziel, WM_CHAR, static_cast<WPARAM>(std::tolower(static_cast<int>(vk))), 0);
  }
}

std::uintptr_t fokus() { return reinterpret_cast<std::uintptr_t>(GetFocus()); }
std::uintptr_t vorn() { return reinterpret_cast<std::uintptr_t>(GetForegroundWindow()); }

void fremdesFensterVorn() {
  // Its address serves as a handle that is not null and belongs to no window of this process.
  static char fremd;
  setzeVordergrund(reinterpret_cast<HWND>(&fremd));
}

bool obenauf(std::uintptr_t fenster) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  auto it = s.fenster.find(reinterpret_cast<HWND>(fenster));
  return it != s.fenster.end() && it->second.obenauf;
}

std::vector<std::uintptr_t> geblinkt() {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  std::vector<std::uintptr_t> aus;
  for (HWND h : s.geblinkt) aus.push_back(reinterpret_cast<std::uintptr_t>(h));
  return aus;
}

// Returns an empty string and leaves both outputs untouched if the window is unknown or has no
// live font. Either pointer may be null.
std::string schriftVon(std::uintptr_t fenster, int* hoehe, int* gewicht) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  auto it = s.fenster.find(reinterpret_cast<HWND>(fenster));
  // The handle must be found among the live objects before it is dereferenced, as the font may
  // have been deleted while still set on the window.
  if (it == s.fenster.end() || !it->second.schrift || !s.gdi.count(it->second.schrift)) return {};
  const auto* lf = static_cast<const LOGFONTW*>(it->second.schrift);
  if (hoehe) *hoehe = lf->lfHeight;
  if (gewicht) *gewicht = lf->lfWeight;
  return utf8(lf->lfFaceName);
}

// Counts fonts, bitmaps and icons together; comparing the count before and after an action shows
// what was left undeleted.
std::size_t gdiObjekte() {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  return s.gdi.size();
}

// Hands out a copy, so the pixels stay valid after the icon is destroyed. An unknown icon gives an
// empty list.
std::vector<std::uint32_t> symbolbild(std::uintptr_t symbol) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  auto it = symbolbilder().find(reinterpret_cast<void*>(symbol));
  return it == symbolbilder().end() ? std::vector<std::uint32_t>() : it->second->bits;
}

// Sorted by window and then identifier, not by the order of adding.
std::vector<Symbol> infobereich() {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  std::vector<Symbol> aus;
  for (const auto& [_, sym] : s.symbole) aus.push_back(sym);
  return aus;
}

std::vector<Symbolaufruf> symbolaufrufe() {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  return s.symbolaufrufe;
}

// Icons vanish without notice to their owners; each top-level window then gets "TaskbarCreated"
// and has to add its icon again.
void explorerNeustart() {
  std::vector<HWND> oben;
  UINT nummer = RegisterWindowMessageW(L"TaskbarCreated");
  {
    auto& s = stand();
    std::lock_guard<std::mutex> sperre(s.sperre);
    s.symbole.clear();
    s.taskleiste = true;
    for (const auto& [h, f] : s.fenster) {
      if (f.eltern == nullptr) oben.push_back(h);
    }
  }
  // Posted after the lock is released, from handles collected under it.
  for (HWND h : oben) PostMessageW(h, nummer, 0, 0);
}

// Lasts until explorerNeustart or vergissOberflaeche brings the taskbar back.
void ohneTaskleiste() {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  s.symbole.clear();
  s.taskleiste = false;
}

// Sends the event to every icon present, in the version 4 layout: position in wParam, event and
// identifier in lParam. WM_CONTEXTMENU (0x7B) on icon 1 gives 0x0001007B.
void symbolEreignis(unsigned int ereignis, int x, int y) {
  std::vector<Symbol> liste = infobereich();
  for (const auto& sym : liste) {
    PostMessageW(reinterpret_cast<HWND>(sym.fenster), sym.rueckruf, MAKEWPARAM(x, y), MAKELPARAM(ereignis, sym.kennung));
  }
}

// Choices add up over several calls; vergissOberflaeche discards those left.
void menueWahl(std::uintptr_t kennung) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  s.menueWahl.push_back(kennung);
}

std::vector<std::vector<Menueeintrag>> gezeigteMenues() {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  return s.gezeigteMenues;
}

void setzeShellErgebnis(std::intptr_t ergebnis) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  s.shellErgebnis = ergebnis;
}

std::vector<Shellaufruf> shellaufrufe() {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  return s.shellaufrufe;
}

// Clears the records and presets between tests, but leaves windows, GDI objects, menus and the
// icons in the notification area. With the focus gone, drueckeTaste falls back to the foreground
// window.
void vergissOberflaeche() {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  s.symbolaufrufe.clear();
  s.gezeigteMenues.clear();
  s.menueWahl.clear();
  s.shellaufrufe.clear();
  s.shellErgebnis = 42;
  s.geblinkt.clear();
  s.taskleiste = true;
  s.vorgabeDpi = USER_DEFAULT_SCREEN_DPI;
  s.fokus = nullptr;
}

}  // namespace Win32Ersatz::Steuerung
