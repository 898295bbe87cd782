/*
 * Answers Windows keyboard layout queries and turns key presses into characters from two built-in
 * tables, US and German. A scan code leads straight to a virtual key; for a character the virtual
 * key is first turned back into a scan code, which with the modifier state selects the unit in the
 * layout's character table. The layout in force and an accent waiting for its letter are shared by
 * the whole process behind one mutex. Typing through tippe composes that accent with the next
 * character, while ToUnicodeEx can only leave one waiting.
 */
#include "Win32Ersatz/Tastaturlayout.h"

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

namespace Win32Ersatz {
namespace {

constexpr char16_t tot = 0x8000;  // marks a dead key in the tables below (never a real unit here)

// One key's units plain, with Shift and with AltGr. 0 means the key gives nothing at that level,
// and a unit may carry the `tot` bit.
struct Belegt {
  char16_t normal, umschalt, altgr;
};

struct Layout {
  // The order of the map matters: scanAusVk takes the first match, so a plain key wins over its E0
  // twin. VK_RETURN gives 0x1C, not 0xE01C.
  std::map<UINT, UINT> vk;        // scan (0xE0xx for E0) -> virtual key
  std::map<UINT, Belegt> zeichen;  // scan -> characters
  const wchar_t* name;
};

// The keys both layouts start from, with letters at their US places. The number pad's digit keys
// map to their navigation meaning (0x47 is VK_HOME), since Num Lock is not looked at here.
std::map<UINT, UINT> gemeinsameVk() {
  std::map<UINT, UINT> m{{0x01, VK_ESCAPE},          {0x0E, VK_BACK},
                         {0x0F, VK_TAB},             {0x1C, VK_RETURN},
                         {0x1D, VK_LCONTROL},        {0x2A, VK_LSHIFT},
                         {0x36, VK_RSHIFT},          {0x37, VK_MULTIPLY},
                         {0x38, VK_LMENU},           {0x39, VK_SPACE},
                         {0x3A, VK_CAPITAL},         {0x45, VK_NUMLOCK},
                         {0x46, VK_SCROLL},          {0x47, VK_HOME},
                         {0x48, VK_UP},              {0x49, VK_PRIOR},
                         {0x4A, VK_SUBTRACT},        {0x4B, VK_LEFT},
                         {0x4C, VK_CLEAR},           {0x4D, VK_RIGHT},
                         {0x4E, VK_ADD},             {0x4F, VK_END},
                         {0x50, VK_DOWN},            {0x51, VK_NEXT},
                         {0x52, VK_INSERT},          {0x53, VK_DELETE},
                         {0x56, VK_OEM_102},         {0x57, VK_F11},
                         {0x58, VK_F12},             {0xE01C, VK_RETURN},
                         {0xE01D, VK_RCONTROL},      {0xE035, VK_DIVIDE},
                         {0xE038, VK_RMENU},         {0xE047, VK_HOME},
                         {0xE048, VK_UP},            {0xE049, VK_PRIOR},
                         {0xE04B, VK_LEFT},          {0xE04D, VK_RIGHT},
                         {0xE04F, VK_END},           {0xE050, VK_DOWN},
                         {0xE051, VK_NEXT},          {0xE052, VK_INSERT},
                         {0xE053, VK_DELETE},        {0xE05B, VK_LWIN},
                         {0xE05C, VK_RWIN},          {0xE05D, VK_APPS},
                         {0xE010, VK_MEDIA_PREV_TRACK}, {0xE019, VK_MEDIA_NEXT_TRACK},
                         {0xE020, VK_VOLUME_MUTE},   {0xE022, VK_MEDIA_PLAY_PAUSE},
                         {0xE024, VK_MEDIA_STOP},    {0xE02E, VK_VOLUME_DOWN},
                         {0xE030, VK_VOLUME_UP}};
  // Virtual keys of digits and letters equal their ASCII codes. The 0 stands last because its key
  // follows the 9: i = 9 gives scan 0x0B.
  const char* ziffern = "1234567890";
  for (UINT i = 0; i < 10; ++i) m[0x02 + i] = static_cast<UINT>(ziffern[i]);
  for (UINT i = 0; i < 10; ++i) m[0x3B + i] = VK_F1 + i;  // F1-F10
  for (UINT i = 0; i < 8; ++i) m[0x64 + i] = VK_F13 + i;   // F13-F20
  const char* reihen[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const UINT anfang[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    for (UINT i = 0; reihen[r][i]; ++i) m[anfang[r] + i] = static_cast<UINT>(reihen[r][i]);
  }
  return m;
}

// Fills a run of neighbouring keys from lower-case ASCII letters; subtracting 32 gives the capital
// ('q' 0x71 becomes 'Q' 0x51). It replaces the whole entry and clears AltGr, so AltGr characters
// must be set afterwards.
void buchstaben(Layout& l, const char* reihe, UINT anfang) {
  for (UINT i = 0; reihe[i]; ++i) {
    const char16_t c = static_cast<char16_t>(reihe[i]);
    l.zeichen[anfang + i] = {c, static_cast<char16_t>(c - 32), 0};
  }
}

Layout us() {
  Layout l{gemeinsameVk(), {}, L"00000409"};
  l.vk[0x0C] = VK_OEM_MINUS, l.vk[0x0D] = VK_OEM_PLUS, l.vk[0x1A] = VK_OEM_4, l.vk[0x1B] = VK_OEM_6;
  l.vk[0x27] = VK_OEM_1, l.vk[0x28] = VK_OEM_7, l.vk[0x29] = VK_OEM_3, l.vk[0x2B] = VK_OEM_5;
  l.vk[0x33] = VK_OEM_COMMA, l.vk[0x34] = VK_OEM_PERIOD, l.vk[0x35] = VK_OEM_2;
  buchstaben(l, "qwertyuiop", 0x10);
  buchstaben(l, "asdfghjkl", 0x1E);
  buchstaben(l, "zxcvbnm", 0x2C);
  const char* normal = "1234567890-=";
  const char* umschalt = "!@#$%^&*()_+";
  // Twelve neighbouring keys, 0x02 to 0x0D: i = 10 is scan 0x0C with '-' and '_'. Both strings
  // must stay the same length and in the same key order.
  for (UINT i = 0; i < 12; ++i) l.zeichen[0x02 + i] = {char16_t(normal[i]), char16_t(umschalt[i]), 0};
  l.zeichen[0x1A] = {u'[', u'{', 0}, l.zeichen[0x1B] = {u']', u'}', 0}, l.zeichen[0x27] = {u';', u':', 0},
  l.zeichen[0x28] = {u'\'', u'"', 0}, l.zeichen[0x29] = {u'`', u'~', 0}, l.zeichen[0x2B] = {u'\\', u'|', 0},
  l.zeichen[0x33] = {u',', u'<', 0}, l.zeichen[0x34] = {u'.', u'>', 0}, l.zeichen[0x35] = {u'/', u'?', 0},
  l.zeichen[0x56] = {u'\\', u'|', 0};
  return l;
}

Layout deutsch() {
  Layout l{gemeinsameVk(), {}, L"00000407"};
  // Y and Z trade places against the shared table. The letter rows below must make the same swap,
  // or a key's virtual key and its character would disagree.
  l.vk[0x15] = 'Z', l.vk[0x2C] = 'Y';
  l.vk[0x0C] = VK_OEM_4, l.vk[0x0D] = VK_OEM_6, l.vk[0x1A] = VK_OEM_1, l.vk[0x1B] = VK_OEM_PLUS;
  l.vk[0x27] = VK_OEM_3, l.vk[0x28] = VK_OEM_7, l.vk[0x29] = VK_OEM_5, l.vk[0x2B] = VK_OEM_2;
  l.vk[0x33] = VK_OEM_COMMA, l.vk[0x34] = VK_OEM_PERIOD, l.vk[0x35] = VK_OEM_MINUS;
  buchstaben(l, "qwertzuiop", 0x10);
  buchstaben(l, "asdfghjkl", 0x1E);
  buchstaben(l, "yxcvbnm", 0x2C);
  // These only add to entries the letter rows have just made: 0x10 is q, 0x12 is e, and 0x32 is m,
  // the seventh key from 0x2C.
  l.zeichen[0x10].altgr = u'@';
  l.zeichen[0x12].altgr = u'€';
  l.zeichen[0x32].altgr = u'µ';
  const char16_t normal[] = u"1234567890";
  const char16_t umschalt[] = u"!\"§$%&/()=";
  // In key order from 1 to 0, with 0 where AltGr gives nothing: index 6 is scan 0x08, the 7 key,
  // and gives '{'.
  const char16_t altgr[] = {0, u'²', u'³', 0, 0, 0, u'{', u'[', u']', u'}'};
  for (UINT i = 0; i < 10; ++i) l.zeichen[0x02 + i] = {normal[i], umschalt[i], altgr[i]};
  // The acute accent is stored as 0xB4 | 0x8000 = 0x80B4, so einheit hands out the mark together
  // with the character and its callers strip it.
  l.zeichen[0x0C] = {u'ß', u'?', u'\\'}, l.zeichen[0x0D] = {char16_t(tot | u'´'), char16_t(tot | u'`'), 0},
  l.zeichen[0x1A] = {u'ü', u'Ü', 0}, l.zeichen[0x1B] = {u'+', u'*', u'~'}, l.zeichen[0x27] = {u'ö', u'Ö', 0},
  l.zeichen[0x28] = {u'ä', u'Ä', 0}, l.zeichen[0x29] = {char16_t(tot | u'^'), u'°', 0},
  l.zeichen[0x2B] = {u'#', u'\'', 0}, l.zeichen[0x33] = {u',', u';', 0}, l.zeichen[0x34] = {u'.', u':', 0},
  l.zeichen[0x35] = {u'-', u'_', 0}, l.zeichen[0x56] = {u'<', u'>', u'|'};
  return l;
}

// One mutex guards both fields, because a change of layout also drops the waiting accent.
struct Zustand {
  std::mutex sperre;
  std::uintptr_t geltend = hklUS;
  std::optional<char16_t> akzent;  // a dead key waiting for its letter
};

// The machine folder may name the layout every process starts with.
Zustand& zustand() {
  // Built once, on first use, and not freed, so it stays valid for threads still running at exit.
  // The folder is read only at that moment; a name other than the German one leaves US in force.
  static Zustand* z = [] {
    auto* neu = new Zustand;
    if (liesZustand("tastaturlayout").value_or("") == "00000407") neu->geltend = hklDeutsch;
    return neu;
  }();
  return *z;
}

// Null for a handle that is neither layout; callers must test for it.
const Layout* layout(HKL hkl) {
  static const Layout u = us();
  static const Layout d = deutsch();
  const auto wert = reinterpret_cast<std::uintptr_t>(hkl);
  if (wert == hklUS) return &u;
  if (wert == hklDeutsch) return &d;
  return nullptr;
}

std::optional<UINT> scanAusVk(const Layout& l, UINT vk) {
  for (const auto& [scan, v] : l.vk) {
    if (v == vk) return scan;
  }
  // The tables hold only the left and right forms of the modifiers, so the general ones fall back
  // to the left key: VK_SHIFT gives 0x2A.
  if (vk == VK_SHIFT) return 0x2A;
  if (vk == VK_CONTROL) return 0x1D;
  if (vk == VK_MENU) return 0x38;
  return std::nullopt;
}

// The key's unit for the state, `tot` set for a dead key; 0 for none.
char16_t einheit(const Layout& l, UINT vk, UINT scan, const BYTE* s) {
  // Bit 0x80 of a key state byte means down. The general, left and right entries are joined, so it
  // is enough that the caller filled in one of them.
  const bool umschalt = (s[VK_SHIFT] | s[VK_LSHIFT] | s[VK_RSHIFT]) & 0x80;
  const bool strg = (s[VK_CONTROL] | s[VK_LCONTROL] | s[VK_RCONTROL]) & 0x80;
  const bool alt = (s[VK_MENU] | s[VK_LMENU] | s[VK_RMENU]) & 0x80;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));  // Num Lock on
  if (vk == VK_SPACE) return u' ';
  // The virtual key decides, and the scan code passed in counts only when the layout has no key
  // for it.
  auto s0 = scanAusVk(l, vk);
  if (!s0) s0 = scan;
  const auto it = l.zeichen.find(*s0);
  if (it == l.zeichen.end()) return 0;
  // Ctrl with Alt is AltGr, so this must come before the test that silences either one alone.
  // German AltGr+Q goes from 'Q' to scan 0x10 to '@'; on the US layout the same keys give 0.
  if (strg && alt) return it->second.altgr;
  if (strg || alt) return 0;
  const char16_t c = umschalt ? it->second.umschalt : it->second.normal;
  // Bit 1 is the toggle, not whether the key is down. Caps Lock reverses Shift for a to z: 'a'
  // becomes 'A', and with Shift 'A' becomes 'a'. Digits are unaffected.
  const bool feststell = s[VK_CAPITAL] & 1;
  if (feststell && c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (feststell && c >= u'A' && c <= u'Z' && umschalt) return static_cast<char16_t>(c + 32);
  return c;
}

// The accent comes without its `tot` bit; 0 means the pair has no composed form.
char16_t verbinde(char16_t akzent, char16_t c) {
  static const std::map<std::pair<char16_t, char16_t>, char16_t> paare{
      {{u'^', u'a'}, u'â'}, {{u'^', u'e'}, u'ê'}, {{u'^', u'i'}, u'î'}, {{u'^', u'o'}, u'ô'}, {{u'^', u'u'}, u'û'},
      {{u'^', u'A'}, u'Â'}, {{u'^', u'E'}, u'Ê'}, {{u'´', u'a'}, u'á'}, {{u'´', u'e'}, u'é'}, {{u'´', u'i'}, u'í'},
      {{u'´', u'o'}, u'ó'}, {{u'´', u'u'}, u'ú'}, {{u'´', u'E'}, u'É'}, {{u'`', u'a'}, u'à'}, {{u'`', u'e'}, u'è'},
      {{u'`', u'u'}, u'ù'}, {{u'`', u'A'}, u'À'}, {{u'`', u'E'}, u'È'}};
  const auto it = paare.find({akzent, c});
  return it == paare.end() ? 0 : it->second;
}

}  // namespace

HKL geltendesLayout() {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  return reinterpret_cast<HKL>(z.geltend);
}

UINT vkAusScan(UINT scan, HKL hkl) {
  const Layout* l = layout(hkl);
  if (!l) return 0;
  const auto it = l->vk.find(scan);
  return it == l->vk.end() ? 0 : it->second;
}

std::u16string tippe(UINT vk, UINT scan, const BYTE* s) {
  // geltendesLayout locks the same non-recursive mutex, so it has to be called before the lock
  // below is taken.
  const Layout* l = layout(geltendesLayout());
  if (!l) return {};
  const char16_t c = einheit(*l, vk, scan, s);
  // Leaves before the accent is touched, so a key without a character does not use it up: '^',
  // then Shift, then E still gives 'Ê'.
  if (c == 0 || vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B) return {};
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  if (c & tot) {
    const char16_t a = static_cast<char16_t>(c & ~tot);
    if (z.akzent) {  // two accents: both come out
      const char16_t vorher = *z.akzent;
      z.akzent.reset();
      return std::u16string{vorher, a};
    }
    z.akzent = a;
    return {};
  }
  if (!z.akzent) return std::u16string(1, c);
  const char16_t a = *z.akzent;
  // Cleared before the outcome is known, so an accent affects one character only. After '^', a
  // space gives "^", an a gives "â", and an x gives "^x".
  z.akzent.reset();
  if (c == u' ') return std::u16string(1, a);
  if (const char16_t v = verbinde(a, c)) return std::u16string(1, v);
  return std::u16string{a, c};
}

void vergissTotTaste() {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  z.akzent.reset();
}

namespace Steuerung {
void setzeLayout(const std::string& klid) {
  auto& z = zustand();
  std::lock_guard<std::mutex> sperre(z.sperre);
  z.geltend = klid == "00000407" ? hklDeutsch : hklUS;
  // Otherwise an accent typed on the old layout would join the first letter of the new one.
  z.akzent.reset();
}
}  // namespace Steuerung

}  // namespace Win32Ersatz

// The thread argument is ignored: one layout holds for the whole process.
HKL GetKeyboardLayout(DWORD) { return Win32Ersatz::geltendesLayout(); }

BOOL GetKeyboardLayoutNameW(LPWSTR name) {
  if (auto fehler = Win32Ersatz::injizierterFehler("GetKeyboardLayoutNameW")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return FALSE;
  }
  const auto* l = Win32Ersatz::layout(Win32Ersatz::geltendesLayout());
  if (!name || !l) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The copy takes no length: the caller's buffer must hold nine units, eight digits and the
  // closing 0.
  std::wcscpy(name, l->name);
  return TRUE;
}

UINT MapVirtualKeyExW(UINT code, UINT mapType, HKL hkl) {
  const auto* l = Win32Ersatz::layout(hkl);
  if (!l) return 0;
  switch (mapType) {
    case MAPVK_VSC_TO_VK:
    case MAPVK_VSC_TO_VK_EX: {
      UINT vk = Win32Ersatz::vkAusScan(code, hkl);
      // The plain form merges left and right, so 0xE01D gives VK_CONTROL; the EX form keeps
      // VK_RCONTROL.
      if (mapType == MAPVK_VSC_TO_VK) {
        if (vk == VK_LSHIFT || vk == VK_RSHIFT) vk = VK_SHIFT;
        if (vk == VK_LCONTROL || vk == VK_RCONTROL) vk = VK_CONTROL;
        if (vk == VK_LMENU || vk == VK_RMENU) vk = VK_MENU;
      }
      return vk;
    }
    case MAPVK_VK_TO_VSC:
    case MAPVK_VK_TO_VSC_EX: {
      const auto s = Win32Ersatz::scanAusVk(*l, code);
      if (!s) return 0;
      // The plain form drops the E0 prefix: VK_LWIN gives 0x5B instead of 0xE05B.
      return mapType == MAPVK_VK_TO_VSC ? (*s & 0xFF) : *s;
    }
    default:
      return 0;
  }
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
  return MapVirtualKeyExW(code, mapType, Win32Ersatz::geltendesLayout());
}

// Works with the layout passed in, not the one in force. Returns 1 for a character, -1 for a dead
// key, and 0 for no character or unusable arguments.
int ToUnicodeEx(UINT vk, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int size, UINT flags, HKL hkl) {
  const auto* l = Win32Ersatz::layout(hkl);
  if (!l || !keyState || !buffer || size < 1) return 0;
  const char16_t c = Win32Ersatz::einheit(*l, vk, scanCode, keyState);
  if (c == 0) return 0;
  if (c & Win32Ersatz::tot) {
    // Flag 0x4 asks to leave the keyboard state alone. Without it the accent is kept, and the next
    // character through tippe composes with it.
    if (!(flags & 0x4)) {
      auto& z = Win32Ersatz::zustand();
      std::lock_guard<std::mutex> sperre(z.sperre);
      z.akzent = static_cast<char16_t>(c & ~Win32Ersatz::tot);
    }
    buffer[0] = static_cast<wchar_t>(c & ~Win32Ersatz::tot);
    return -1;
  }
  buffer[0] = static_cast<wchar_t>(c);
  // The closing 0 is written only if it fits and is not counted in the result.
  if (size > 1) buffer[1] = 0;
  return 1;
}
