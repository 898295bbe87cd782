/*
 * Plays mouse and key events into one simulated input queue. SendInput, the local-input functions
 * and the foreign-input function all end in maus or taste, which work out the event, ask the
 * low-level hooks and, unless one swallows it, change the shared state that the query functions
 * read. That state sits in a single Zustand behind a mutex, which must be free whenever hooks run.
 * The last part mirrors the state as text through the machine folder, so that a test in another
 * process can read it, hold SendInput and ask for local moves.
 */
#include "Win32Ersatz/Eingabe.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <array>
#include <mutex>
#include <sstream>
#include <vector>

#include "Win32Ersatz/Desktop.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"
#include "Win32Ersatz/Tastaturlayout.h"

namespace Win32Ersatz {

void schreibeEingabestand();
void warteWennImOrdnerGehalten();

namespace {

// One installed hook; faden is the thread that installed it, on which rufeHaken runs the
// procedure.
struct Haken {
  HHOOK griff;
  int art;
  HOOKPROC prozedur;
  DWORD faden;
};

// Fields are read and written under sperre. The mutex is not recursive, so code holding it must
// not call rufeHaken or another function here that locks for itself.
struct Zustand {
  std::mutex sperre;
  POINT cursor{960, 540};
  std::array<bool, 256> unten{};
  bool numlock = true;
  bool feststell = false;
  std::vector<Haken> haken;
  std::uintptr_t naechsterHaken = 0x100;
  std::vector<Steuerung::Eingespielt> eingespielt;
  std::u16string getippt;
  std::optional<UINT> nimmtNur;  // the next SendInput takes only this many records
  bool gesperrt = false;
  bool niedrigereStufe = false;
  std::array<bool, 256> klemmt{};  // reads as down whatever happens
  HWND vordergrund = nullptr;
};

// Never freed, so threads still running at process exit can go on using it.
Zustand& zustand() {
  static Zustand* z = new Zustand;
  return *z;
}

// Records kept for Steuerung::eingespielt: at this many the older half goes,
// so that a long stream of input keeps the process's memory flat.
constexpr std::size_t kBehalteneSaetze = 1 << 14;

// For load runs: with $TRELVANI_ERSATZ_EINSPIELZEITEN naming a file, every key
// and button record SendInput plays is appended to it as a line
// "<CLOCK_MONOTONIC ns at the call> <type> <flags> <vk> <scan>". Pointer moves are
// left out, so that a stream of moves costs no write.
int einspielzeiten() {
  // Opened once, at the first call, and kept open. A missing or empty variable or a failed open
  // gives -1, which turns the log off for the whole run.
  static const int fd = [] {
    const char* pfad = std::getenv("TRELVANI_ERSATZ_EINSPIELZEITEN");
    return pfad && *pfad ? ::open(pfad, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }();
  return fd;
}
// For runs with slow injection (as under Wine, or behind another program's
// slow low-level hook): with $TRELVANI_ERSATZ_EINSPIELDAUER set to a number
// of microseconds, every SendInput call takes at least that long.
std::chrono::microseconds einspieldauer() {
  static const auto dauer = [] {
    const char* wert = std::getenv("TRELVANI_ERSATZ_EINSPIELDAUER");
    if (!wert || !*wert) return std::chrono::microseconds{0};
    char* ende = nullptr;
    const long long us = std::strtoll(wert, &ende, 10);
    // Only a whole number from 1 to 1000000 counts; "250us", a negative value or 2000000 gives no
    // delay rather than a clamped one.
    return std::chrono::microseconds{(ende && *ende == 0 && us > 0 && us <= 1'000'000) ? us : 0};
  }();
  return dauer;
}

constexpr DWORD kTastenflags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP |
                               MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP | MOUSEEVENTF_XDOWN | MOUSEEVENTF_XUP;
// The lines of one call share its time stamp and go out in a single write. Wheel records carry no
// button flag either, so they are left out like moves.
void merkeEinspielzeit(std::int64_t ns, UINT count, const INPUT* inputs) {
  if (einspielzeiten() < 0) return;
  std::string zeilen;
  for (UINT i = 0; i < count; ++i) {
    const INPUT& in = inputs[i];
    if (in.type == INPUT_MOUSE && (in.mi.dwFlags & kTastenflags) == 0) continue;
    const DWORD flags = in.type == INPUT_MOUSE ? in.mi.dwFlags : in.ki.dwFlags;
    const unsigned vk = in.type == INPUT_KEYBOARD ? in.ki.wVk : 0;
    const unsigned scan = in.type == INPUT_KEYBOARD ? in.ki.wScan : 0;
    zeilen += std::to_string(ns) + " " + std::to_string(in.type) + " " + std::to_string(flags) + " " + std::to_string(vk) +
              " " + std::to_string(scan) + "\n";
  }
  // The result is dropped on purpose: a failed write loses log lines but must not disturb the
  // input.
  if (!zeilen.empty()) (void)!::write(einspielzeiten(), zeilen.data(), zeilen.size());
}

// Nearest point on a monitor.
POINT aufMonitor(POINT p) {
  // Clamps the point into each monitor and keeps the closest result, the earlier monitor winning a
  // tie. Right and bottom lie just outside the area, hence the -1: on a single 1920x1080 monitor
  // at 0,0 the point (2000, 500) becomes (1919, 500). Without monitors the point stays as it is.
  const auto liste = monitore();
  if (liste.empty()) return p;
  POINT bester = p;
  long long abstand = -1;
  for (const auto& m : liste) {
    const LONG x = std::clamp(p.x, m.flaeche.left, m.flaeche.right - 1);
    const LONG y = std::clamp(p.y, m.flaeche.top, m.flaeche.bottom - 1);
    const long long d = (long long)(x - p.x) * (x - p.x) + (long long)(y - p.y) * (y - p.y);
    if (abstand < 0 || d < abstand) {
      abstand = d;
      bester = {x, y};
    }
  }
  return bester;
}

// With ganz the bounding box of the monitors, otherwise the primary one's area; an empty rectangle
// at 0,0 if none fits. The first match seeds the box, so that the initial zeros don't stretch it.
RECT virtuell(bool ganz) {
  const auto liste = monitore();
  RECT v{0, 0, 0, 0};
  bool erster = true;
  for (const auto& m : liste) {
    if (!ganz && !m.primaer) continue;
    if (erster) {
      v = m.flaeche;
      erster = false;
    } else {
      v.left = std::min(v.left, m.flaeche.left), v.top = std::min(v.top, m.flaeche.top);
      v.right = std::max(v.right, m.flaeche.right), v.bottom = std::max(v.bottom, m.flaeche.bottom);
    }
  }
  return v;
}

// Maps 0..65535 onto pixels. Over 1920 pixels from 0, 32768 gives 960 and 65535 gives 1919, so the
// result stays inside the range. Values outside are clamped, and the product is formed in 64 bits
// so that it can't overflow.
LONG ausNormiert(LONG w, LONG anfang, LONG laenge) {
  if (laenge < 2) return anfang;
  const long long n = std::clamp<long long>(w, 0, 65535);
  return anfang + static_cast<LONG>(n * laenge / 65536);
}

// Calls the hooks of that kind, newest first, each on its thread; true when
// one swallowed the event.
bool rufeHaken(int art, WPARAM nachricht, const void* satz) {
  // The list is copied so that the procedures run without the lock; a hook may then call
  // GetCursorPos or UnhookWindowsHookEx without a deadlock.
  std::vector<Haken> liste;
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.sperre);
    for (auto it = z.haken.rbegin(); it != z.haken.rend(); ++it) {
      if (it->art == art) liste.push_back(*it);
    }
  }
  bool geschluckt = false;
  for (const auto& h : liste) {
    LRESULT r = 0;
    rufeAufFaden(h.faden, [&] { r = h.prozedur(HC_ACTION, nachricht, reinterpret_cast<LPARAM>(satz)); }, 1000);
    // The loop goes on after a hook has swallowed the event, so older hooks still see it. A thread
    // that doesn't answer in time leaves r at 0, which lets the event through.
    if (r != 0) geschluckt = true;
  }
  return geschluckt;
}

// The caller holds z.sperre.
void setze(Zustand& z, UINT vk, bool gedrueckt) {
  if (vk == 0 || vk > 255) return;
  // Toggles flip only on the change from up to down, so a repeated key down without a key up
  // between leaves Num Lock and Caps Lock alone.
  if (gedrueckt && !z.unten[vk]) {
    if (vk == VK_NUMLOCK) z.numlock = !z.numlock;
    if (vk == VK_CAPITAL) z.feststell = !z.feststell;
  }
  z.unten[vk] = gedrueckt;
  // The side-neutral keys follow from left and right: letting go of VK_LSHIFT while VK_RSHIFT is
  // down leaves VK_SHIFT down.
  const auto allgemein = [&](UINT a, UINT l, UINT r) { z.unten[a] = z.unten[l] || z.unten[r]; };
  allgemein(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  allgemein(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  allgemein(VK_MENU, VK_LMENU, VK_RMENU);
}

// Builds the key state array that tippe expects: 0x80 for down, lowest bit for a toggle that is
// on. Caps Lock on but released gives 0x01. Keys in klemmt don't count here, so they don't change
// what is typed.
std::array<BYTE, 256> zustandsbytes(const Zustand& z) {
  std::array<BYTE, 256> s{};
  for (int i = 0; i < 256; ++i) s[i] = z.unten[i] ? 0x80 : 0;
  if (z.feststell) s[VK_CAPITAL] |= 1;
  if (z.numlock) s[VK_NUMLOCK] |= 1;
  return s;
}

// Leaves vk untouched when the scan code is not a keypad digit. Extended keys share these scan
// codes, so the caller must rule them out first.
bool keypadZiffer(UINT scan, UINT& vk) {
  static const std::array<std::pair<UINT, UINT>, 10> tafel{
      {{0x52, VK_NUMPAD0}, {0x4F, VK_NUMPAD1}, {0x50, VK_NUMPAD2}, {0x51, VK_NUMPAD3},
       {0x4B, VK_NUMPAD4}, {0x4C, VK_NUMPAD5}, {0x4D, VK_NUMPAD6}, {0x47, VK_NUMPAD7},
       {0x48, VK_NUMPAD8}, {0x49, VK_NUMPAD9}}};
  for (const auto& [s, v] : tafel) {
    if (s == scan) {
      vk = v;
      return true;
    }
  }
  return false;
}

// Works out the target, asks the hooks about the move, sets the cursor, then handles buttons and
// wheel, so a button in the same record acts at the new position.
void maus(const MOUSEINPUT& mi, bool eingespielt) {
  auto& z = zustand();
  POINT ziel;
  {
    std::lock_guard<std::mutex> sperre(z.sperre);
    ziel = z.cursor;
  }
  if (mi.dwFlags & MOUSEEVENTF_MOVE) {
    if (mi.dwFlags & MOUSEEVENTF_ABSOLUTE) {
      const RECT v = virtuell((mi.dwFlags & MOUSEEVENTF_VIRTUALDESK) != 0);
      ziel = {ausNormiert(mi.dx, v.left, v.right - v.left), ausNormiert(mi.dy, v.top, v.bottom - v.top)};
    } else {
      ziel = {ziel.x + mi.dx, ziel.y + mi.dy};
    }
    ziel = aufMonitor(ziel);
  }
  bool niedrig = false;
  {
    std::lock_guard<std::mutex> sperre(z.sperre);
    niedrig = z.niedrigereStufe;
  }
  MSLLHOOKSTRUCT satz{ziel, 0, 0, GetTickCount(), mi.dwExtraInfo};
  // Local input keeps flags at 0; that is how a hook tells it from injected input.
  if (eingespielt) satz.flags = LLMHF_INJECTED | (niedrig ? LLMHF_LOWER_IL_INJECTED : 0);
  const bool getauscht = tastenGetauscht();
  struct Knopf {
    DWORD flag;
    WPARAM nachricht;
    UINT vk;
    bool unten;
  };
  std::vector<Knopf> knoepfe;
  // Swapped buttons change only the key state that is set: a left-button record then sets
  // VK_RBUTTON, while the hook message stays WM_LBUTTONDOWN.
  const UINT links = getauscht ? VK_RBUTTON : VK_LBUTTON, rechts = getauscht ? VK_LBUTTON : VK_RBUTTON;
  const UINT x = (mi.mouseData & XBUTTON2) ? VK_XBUTTON2 : VK_XBUTTON1;
  // The table order is the playing order, down before up, so a record with both LEFTDOWN and
  // LEFTUP plays as a click.
  for (const Knopf& k : {Knopf{MOUSEEVENTF_LEFTDOWN, WM_LBUTTONDOWN, links, true},
                         Knopf{MOUSEEVENTF_LEFTUP, WM_LBUTTONUP, links, false},
                         Knopf{MOUSEEVENTF_RIGHTDOWN, WM_RBUTTONDOWN, rechts, true},
                         Knopf{MOUSEEVENTF_RIGHTUP, WM_RBUTTONUP, rechts, false},
                         Knopf{MOUSEEVENTF_MIDDLEDOWN, WM_MBUTTONDOWN, VK_MBUTTON, true},
                         Knopf{MOUSEEVENTF_MIDDLEUP, WM_MBUTTONUP, VK_MBUTTON, false},
                         Knopf{MOUSEEVENTF_XDOWN, WM_XBUTTONDOWN, x, true},
                         Knopf{MOUSEEVENTF_XUP, WM_XBUTTONUP, x, false}}) {
    if (mi.dwFlags & k.flag) knoepfe.push_back(k);
  }
  // A swallowed move ends the whole record: the cursor stays, and buttons or wheel in the same
  // record are not played.
  if ((mi.dwFlags & MOUSEEVENTF_MOVE) && rufeHaken(WH_MOUSE_LL, WM_MOUSEMOVE, &satz)) return;
  {
    std::lock_guard<std::mutex> sperre(z.sperre);
    z.cursor = ziel;
  }
  for (const auto& k : knoepfe) {
    // Hooks find the X button number in the high word: XBUTTON2 arrives as 0x20000.
    satz.mouseData = (k.vk == VK_XBUTTON1 || k.vk == VK_XBUTTON2) ? (mi.mouseData << 16) : 0;
    // A swallowed button leaves its key state as it was, but the record's other buttons still go
    // on. The lock is taken only after the hooks have answered.
    if (rufeHaken(WH_MOUSE_LL, k.nachricht, &satz)) continue;
    std::lock_guard<std::mutex> sperre(z.sperre);
    setze(z, k.vk, k.unten);
  }
  for (const auto& [flag, nachricht] : {std::pair<DWORD, WPARAM>{MOUSEEVENTF_WHEEL, WM_MOUSEWHEEL},
                                        std::pair<DWORD, WPARAM>{MOUSEEVENTF_HWHEEL, WM_MOUSEHWHEEL}}) {
    if (!(mi.dwFlags & flag)) continue;
    satz.mouseData = mi.mouseData << 16;
    // The wheel changes no state here, so there is nothing to hold back and the hooks' answer is
    // ignored.
    rufeHaken(WH_MOUSE_LL, nachricht, &satz);
  }
}

// Settles virtual key and scan code first, because hooks, key state and typed text all depend on
// them. Unicode records carry a UTF-16 unit in wScan and pass as VK_PACKET.
void taste(const KEYBDINPUT& ki, bool eingespielt) {
  auto& z = zustand();
  const bool los = ki.dwFlags & KEYEVENTF_KEYUP;
  const bool unicode = ki.dwFlags & KEYEVENTF_UNICODE;
  const bool erweitert = ki.dwFlags & KEYEVENTF_EXTENDEDKEY;
  UINT vk = ki.wVk;
  UINT scan = ki.wScan;
  if (unicode) {
    vk = VK_PACKET;
  } else if (ki.dwFlags & KEYEVENTF_SCANCODE) {
    // The prefix 0xE0 marks an extended key for the layout: scan code 0x1D becomes 0xE01D.
    vk = vkAusScan(erweitert ? (0xE000 | scan) : scan, geltendesLayout());
  } else if (scan == 0) {
    scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  }
  bool niedrig = false, numlock = false;
  {
    std::lock_guard<std::mutex> sperre(z.sperre);
    niedrig = z.niedrigereStufe;
    numlock = z.numlock;
  }
  if (!unicode && !erweitert && numlock) keypadZiffer(scan, vk);
  KBDLLHOOKSTRUCT satz{vk, unicode ? ki.wScan : scan, 0, GetTickCount(), ki.dwExtraInfo};
  if (erweitert) satz.flags |= LLKHF_EXTENDED;
  if (los) satz.flags |= LLKHF_UP;
  if (eingespielt) satz.flags |= LLKHF_INJECTED | (niedrig ? LLKHF_LOWER_IL_INJECTED : 0);
  // A swallowed key neither changes the key state nor types anything.
  if (rufeHaken(WH_KEYBOARD_LL, los ? WM_KEYUP : WM_KEYDOWN, &satz)) return;
  std::lock_guard<std::mutex> sperre(z.sperre);
  if (unicode) {
    // Key down adds the unit as it is and key up adds nothing; a character outside the basic plane
    // takes two records, one for each surrogate. The key table stays untouched.
    if (!los) z.getippt.push_back(static_cast<char16_t>(ki.wScan));
    return;
  }
  UINT allgemein = vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
    allgemein = vkAusScan(scan, geltendesLayout());  // keeps the key's own state
  setze(z, vk, !los);
  // With Num Lock on, a keypad digit marks two keys: scan code 0x47 sets VK_NUMPAD7 and also the
  // key the layout gives for 0x47. Its key up clears both.
  if (allgemein != vk) setze(z, allgemein, !los);
  if (!los) {
    // Taken after setze, so that the key just pressed already counts in the state the layout sees.
    const auto s = zustandsbytes(z);
    // the layout takes its own lock; ours is held, which the layout never takes
    z.getippt += tippe(vk, scan, s.data());
  }
}

}  // namespace

namespace Steuerung {

// MOUSEEVENTF_MOVE is always added, so even a bare button press first passes the hooks as a move
// by 0,0. Local input is not kept among the records of eingespielt().
void lokaleMaus(int dx, int dy, unsigned long knopfFlags, unsigned long daten) {
  MOUSEINPUT mi{dx, dy, static_cast<DWORD>(daten), static_cast<DWORD>(knopfFlags) | MOUSEEVENTF_MOVE, 0, 0};
  maus(mi, false);
}

// Sends a scan code and no virtual key, so the layout in force decides which key it is.
void lokaleTaste(unsigned scan, bool erweitert, bool gedrueckt) {
  KEYBDINPUT ki{0, static_cast<WORD>(scan),
                KEYEVENTF_SCANCODE | (erweitert ? KEYEVENTF_EXTENDEDKEY : 0u) | (gedrueckt ? 0u : KEYEVENTF_KEYUP), 0,
                0};
  taste(ki, false);
}

// Plays input as if another program had injected it: one key down and up, or a move one pixel to
// the right. It goes straight to taste or maus, so it doesn't appear in eingespielt(), and a block
// or limit set for SendInput doesn't touch it.
void fremdEingespielt(bool tastatur, std::uint64_t zusatz, bool niedrigereStufe) {
  auto& z = zustand();
  {
    std::lock_guard<std::mutex> sperre(z.sperre);
    // Has to stay set until both key events are through, since taste and maus read it for each
    // event to mark the hook record.
    z.niedrigereStufe = niedrigereStufe;
  }
  if (tastatur) {
    taste(KEYBDINPUT{0, 0x1E, KEYEVENTF_SCANCODE, 0, static_cast<ULONG_PTR>(zusatz)}, true);
    taste(KEYBDINPUT{0, 0x1E, KEYEVENTF_SCANCODE | KEYEVENTF_KEYUP, 0, static_cast<ULONG_PTR>(zusatz)}, true);
  } else {
    maus(MOUSEINPUT{1, 0, 0, MOUSEEVENTF_MOVE, 0, static_cast<ULONG_PTR>(zusatz)}, true);
  }
  std::lock_guard<std::mutex> sperre(z.sperre);
  z.niedrigereStufe = false;
}

std::vector<Eingespielt> eingespielt() {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  return z.eingespielt;
}

// Turns the typed UTF-16 into UTF-8. A surrogate pair is joined first: 0xD83D 0xDE00 gives 0x10000
// + 0xF400 + 0x200 = 0x1F600, which takes four bytes.
std::string getippt() {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  std::string aus;
  for (std::size_t i = 0; i < z.getippt.size(); ++i) {
    std::uint32_t c = z.getippt[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < z.getippt.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (z.getippt[++i] - 0xDC00);
    }
    if (c < 0x80) {
      aus += static_cast<char>(c);
    } else if (c < 0x800) {
      aus += static_cast<char>(0xC0 | (c >> 6)), aus += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      aus += static_cast<char>(0xE0 | (c >> 12)), aus += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      aus += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      aus += static_cast<char>(0xF0 | (c >> 18)), aus += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      aus += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), aus += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return aus;
}

// Starts a test from a known state, including a dead key still waiting for its letter. Installed
// hooks and the foreground window are kept.
void setzeEingabe(int x, int y, bool numlock) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  z.cursor = {x, y};
  z.unten.fill(false);
  z.klemmt.fill(false);
  z.numlock = numlock;
  z.feststell = false;
  z.eingespielt.clear();
  z.getippt.clear();
  z.nimmtNur.reset();
  z.gesperrt = false;
  vergissTotTaste();
}

// Holds for the next SendInput that gets as far as its limit check, and is used up there even if
// input is blocked; 0 makes that call take nothing.
void nimmNur(unsigned anzahl) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  z.nimmtNur = anzahl;
}

void sperreEingabe(bool gesperrt) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  z.gesperrt = gesperrt;
}

// Kept apart from unten, so a key up doesn't clear it. The key state queries report the key as
// down, but untenGehalten doesn't list it. It lasts until it is unset here or setzeEingabe runs.
void klemme(unsigned vk, bool klemmt) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  if (vk < 256) z.klemmt[vk] = klemmt;
}

std::vector<unsigned> untenGehalten() {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  std::vector<unsigned> liste;
  for (unsigned i = 1; i < 256; ++i) {
    // The side-neutral keys only mirror left and right; listing them would show one held Shift
    // twice.
    if (z.unten[i] && i != VK_SHIFT && i != VK_CONTROL && i != VK_MENU) liste.push_back(i);
  }
  return liste;
}

void setzeVordergrund(HWND fenster) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  z.vordergrund = fenster;
}

int haken() {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  return static_cast<int>(z.haken.size());
}

}  // namespace Steuerung
}  // namespace Win32Ersatz

using Win32Ersatz::zustand;

// Settles how many records may go in, plays that many in order, then publishes the new state
// before returning. No lock is held while a record plays, because its hooks may call back into
// these functions.
UINT SendInput(UINT count, LPINPUT inputs, int size) {
  if (!inputs || size != static_cast<int>(sizeof(INPUT)) || count == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Waits before the clock is read, so time spent in a test's hold doesn't fall between the logged
  // time and the playing.
  Win32Ersatz::warteWennImOrdnerGehalten();
  if (auto fehler = Win32Ersatz::injizierterFehler("SendInput")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return 0;
  }
  timespec beginn{};
  ::clock_gettime(CLOCK_MONOTONIC, &beginn);
  UINT grenze = count;
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> sperre(z.sperre);
    if (z.gesperrt) grenze = 0;
    if (z.nimmtNur) {
      grenze = std::min(grenze, *z.nimmtNur);
      z.nimmtNur.reset();
    }
  }
  // Input goes to the input desktop only while it is the user's.
  if (HDESK d = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS)) {
    wchar_t name[64] = {};
    DWORD noetig = 0;
    if (GetUserObjectInformationW(d, UOI_NAME, name, sizeof(name), &noetig) && std::wstring(name) != L"Default") {
      grenze = 0;
    }
    CloseDesktop(d);
  }
  for (UINT i = 0; i < grenze; ++i) {
    const INPUT& in = inputs[i];
    {
      auto& z = zustand();
      std::lock_guard<std::mutex> sperre(z.sperre);
      Win32Ersatz::Steuerung::Eingespielt e;
      e.art = in.type;
      if (in.type == INPUT_MOUSE) {
        e.dx = in.mi.dx, e.dy = in.mi.dy, e.daten = in.mi.mouseData, e.flags = in.mi.dwFlags;
        e.zusatz = in.mi.dwExtraInfo;
      } else {
        e.vk = in.ki.wVk, e.scan = in.ki.wScan, e.flags = in.ki.dwFlags, e.zusatz = in.ki.dwExtraInfo;
      }
      if (z.eingespielt.size() >= Win32Ersatz::kBehalteneSaetze) {
        z.eingespielt.erase(z.eingespielt.begin(), z.eingespielt.begin() + Win32Ersatz::kBehalteneSaetze / 2);
      }
      // Stored before it is played, so a record that a hook swallows is still listed.
      z.eingespielt.push_back(e);
    }
    if (in.type == INPUT_MOUSE) {
      Win32Ersatz::maus(in.mi, true);
    } else if (in.type == INPUT_KEYBOARD) {
      Win32Ersatz::taste(in.ki, true);
    }
  }
  Win32Ersatz::schreibeEingabestand();
  if (const auto dauer = Win32Ersatz::einspieldauer(); dauer.count() > 0) std::this_thread::sleep_for(dauer);
  Win32Ersatz::merkeEinspielzeit(static_cast<std::int64_t>(beginn.tv_sec) * 1'000'000'000 + beginn.tv_nsec, grenze, inputs);
  // A partial call reports both: with 5 records and a limit of 2 it returns 2 and sets the error.
  if (grenze < count) SetLastError(ERROR_ACCESS_DENIED);
  return grenze;
}

BOOL GetCursorPos(LPPOINT point) {
  if (auto fehler = Win32Ersatz::injizierterFehler("GetCursorPos")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return FALSE;
  }
  if (!point) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  *point = z.cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (auto fehler = Win32Ersatz::injizierterFehler("SetCursorPos")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return FALSE;
  }
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  z.cursor = {x, y};
  return TRUE;
}

SHORT GetAsyncKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  // Bit 15 makes the SHORT negative, so callers can test the sign or mask with 0x8000. The lowest
  // bit stays 0 here; toggles are reported only by GetKeyState.
  return (z.unten[vk] || z.klemmt[vk]) ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetKeyState(int vk) {
  if (vk <= 0 || vk > 255) return 0;
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  SHORT s = (z.unten[vk] || z.klemmt[vk]) ? static_cast<SHORT>(0x8000) : 0;
  if ((vk == VK_NUMLOCK && z.numlock) || (vk == VK_CAPITAL && z.feststell)) s = static_cast<SHORT>(s | 1);
  return s;
}

HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  // Each kind has its own name, so a test can make one hook fail and let the other install.
  const char* name = id == WH_MOUSE_LL ? "SetWindowsHookExW(WH_MOUSE_LL)" : "SetWindowsHookExW(WH_KEYBOARD_LL)";
  if (auto fehler = Win32Ersatz::injizierterFehler(name)) {
    SetLastError(static_cast<DWORD>(*fehler));
    return nullptr;
  }
  if ((id != WH_MOUSE_LL && id != WH_KEYBOARD_LL) || !proc || threadId != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  auto* h = reinterpret_cast<HHOOK>(z.naechsterHaken);
  z.naechsterHaken += 4;
  // The calling thread is stored because rufeHaken runs the procedure there; it has to keep
  // handling messages or its hook is skipped. New hooks go to the end, and rufeHaken walks
  // backwards to get the newest first.
  z.haken.push_back({h, id, proc, GetCurrentThreadId()});
  return h;
}

// An event already on its way works from rufeHaken's copy of the list, so the procedure can still
// be called for it after this returns.
BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  const auto it = std::find_if(z.haken.begin(), z.haken.end(), [&](const auto& h) { return h.griff == hook; });
  if (it == z.haken.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  z.haken.erase(it);
  return TRUE;
}

// Nothing to pass on: rufeHaken itself goes through the hooks, and 0 means "not swallowed".
LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) { return 0; }

HWND GetForegroundWindow(void) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  return z.vordergrund;
}

// ---------------------------------------------------------------------------
// The machine folder's view of this process's input (for programs run by tests)

namespace Win32Ersatz {
namespace {

// Read once for the whole process, so the switch must be set before the first SendInput; later
// changes have no effect.
bool mitschreiben() {
  static const bool an = liesZustand("eingabe-mitschreiben").value_or("") == "1";
  return an;
}

// Typed text may hold spaces and line breaks, which would break the line format; "a" and a line
// break become "610a".
std::string hex(const std::string& s) {
  static const char* ziffern = "0123456789abcdef";
  std::string aus;
  for (const unsigned char c : s) aus += ziffern[c >> 4], aus += ziffern[c & 15];
  return aus;
}

std::string unhex(const std::string& s) {
  std::string aus;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) aus += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
  return aus;
}

}  // namespace

// A local mouse move a test asked for through the machine folder.
void lokaleMausAusOrdner() {
  // Number of the last request played. A request counts only with a higher number, so reading the
  // same entry after every SendInput moves the mouse just once.
  static long gesehen = 0;
  const auto text = liesZustand("lokale-maus");
  if (!text) return;
  std::istringstream w(*text);
  long nummer = 0;
  int dx = 0, dy = 0;
  if (!(w >> nummer >> dx >> dy) || nummer <= gesehen) return;
  gesehen = nummer;
  Steuerung::lokaleMaus(dx, dy);
}

// A hold a test asked for through the machine folder: the call waits, and
// says so, until the test lets it go.
void warteWennImOrdnerGehalten() {
  if (!mitschreiben() || liesZustand("einspielen-halten").value_or("") != "1") return;
  // Tells the test that the call has arrived, so that it can act while the input is held back; the
  // state is then looked up every 2 ms.
  schreibeZustand("einspielen-wartet", "1");
  while (liesZustand("einspielen-halten").value_or("") == "1") {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  schreibeZustand("einspielen-wartet", "0");
}

void schreibeEingabestand() {
  if (!mitschreiben()) return;
  // Comes first so that a requested local move already shows in the cursor line below.
  lokaleMausAusOrdner();
  std::string text;
  POINT c{};
  GetCursorPos(&c);
  text += "cursor " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n";
  text += "unten";
  for (const auto v : Steuerung::untenGehalten()) text += " " + std::to_string(v);
  text += "\ngetippt " + hex(Steuerung::getippt()) + "\n";
  // The order of the fields must match the reading order in eingabestandAusOrdner. The whole list
  // is written anew each time.
  for (const auto& e : Steuerung::eingespielt()) {
    text += "satz " + std::to_string(e.art) + " " + std::to_string(e.flags) + " " + std::to_string(e.dx) + " " +
            std::to_string(e.dy) + " " + std::to_string(e.daten) + " " + std::to_string(e.vk) + " " +
            std::to_string(e.scan) + " " + std::to_string(e.zusatz) + "\n";
  }
  schreibeZustand("eingabe", text);
}

namespace Steuerung {

// Writes one line per screen, such as "0 0 1920 1080 96 1" for a primary screen at 96 dpi. Call it
// before the program under test plays input, as mitschreiben keeps the first answer it reads.
void legeMaschineFest(const std::vector<Bildschirm>& liste, const std::string& klid, bool eingabeMitschreiben) {
  std::string text;
  for (const auto& b : liste) {
    text += std::to_string(b.x) + " " + std::to_string(b.y) + " " + std::to_string(b.breite) + " " +
            std::to_string(b.hoehe) + " " + std::to_string(b.dpi) + " " + (b.primaer ? "1" : "0") + "\n";
  }
  schreibeZustand("bildschirme", text);
  schreibeZustand("tastaturlayout", klid);
  schreibeZustand("eingabe-mitschreiben", eingabeMitschreiben ? "1" : "0");
}

void lokaleMausImOrdner(int dx, int dy) {
  long nummer = 0;
  // Counts on from the stored number, or from 0 without an entry, so that the reader sees each
  // request as new. There is one slot: a second request before the next SendInput replaces the
  // first.
  if (const auto alt = liesZustand("lokale-maus")) std::istringstream(*alt) >> nummer;
  schreibeZustand("lokale-maus", std::to_string(nummer + 1) + " " + std::to_string(dx) + " " + std::to_string(dy));
}

void halteEinspielenImOrdner(bool an) {
  schreibeZustand("einspielen-halten", an ? "1" : "0");
  // Cleared here as well, so that a test asking right after the release doesn't see the old wait.
  if (!an) schreibeZustand("einspielen-wartet", "0");
}

bool einspielenWartetImOrdner() { return liesZustand("einspielen-wartet").value_or("") == "1"; }

// Gives nothing until the program has written its first state. Lines with an unknown first word
// are skipped.
std::optional<Eingabestand> eingabestandAusOrdner() {
  const auto text = liesZustand("eingabe");
  if (!text) return std::nullopt;
  Eingabestand s;
  std::istringstream zeilen(*text);
  std::string zeile;
  while (std::getline(zeilen, zeile)) {
    std::istringstream w(zeile);
    std::string art;
    w >> art;
    if (art == "cursor") {
      w >> s.x >> s.y;
    } else if (art == "unten") {
      unsigned v;
      while (w >> v) s.unten.push_back(v);
    } else if (art == "getippt") {
      std::string h;
      w >> h;
      s.getippt = unhex(h);
    } else if (art == "satz") {
      Eingespielt e;
      w >> e.art >> e.flags >> e.dx >> e.dy >> e.daten >> e.vk >> e.scan >> e.zusatz;
      s.saetze.push_back(e);
    }
  }
  return s;
}

}  // namespace Steuerung
}  // namespace Win32Ersatz
