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

struct Belegt {
  char16_t normal, umschalt, altgr;
};

struct Layout {
  std::map<UINT, UINT> vk;        // scan (0xE0xx for E0) -> virtual key
  std::map<UINT, Belegt> zeichen;  // scan -> characters
  const wchar_t* name;
};

std::map<UINT, UINT> gemeinsameVk() {
  std::map<UINT, UINT> m{{0x01, 0x1B}, {0x0E, 0x08}, {0x0F, 0x09}, {0x1C, 0x0D}, {0x1D, VK_LCONTROL},
                         {0x2A, VK_LSHIFT}, {0x36, VK_RSHIFT}, {0x37, 0x6A}, {0x38, VK_LMENU}, {0x39, 0x20},
                         {0x3A, VK_CAPITAL}, {0x45, VK_NUMLOCK}, {0x46, 0x91}, {0x47, 0x24}, {0x48, 0x26},
                         {0x49, 0x21}, {0x4A, 0x6D}, {0x4B, 0x25}, {0x4C, 0x0C}, {0x4D, 0x27}, {0x4E, 0x6B},
                         {0x4F, 0x23}, {0x50, 0x28}, {0x51, 0x22}, {0x52, 0x2D}, {0x53, 0x2E}, {0x56, 0xE2},
                         {0x57, 0x7A}, {0x58, 0x7B}, {0xE01C, 0x0D}, {0xE01D, VK_RCONTROL}, {0xE035, 0x6F},
                         {0xE038, VK_RMENU}, {0xE047, 0x24}, {0xE048, 0x26}, {0xE049, 0x21}, {0xE04B, 0x25},
                         {0xE04D, 0x27}, {0xE04F, 0x23}, {0xE050, 0x28}, {0xE051, 0x22}, {0xE052, 0x2D},
                         {0xE053, 0x2E}, {0xE05B, 0x5B}, {0xE05C, 0x5C}, {0xE05D, 0x5D}, {0xE010, 0xB1},
                         {0xE019, 0xB0}, {0xE020, 0xAD}, {0xE022, 0xB3}, {0xE024, 0xB2}, {0xE02E, 0xAE},
                         {0xE030, 0xAF}};
  const char* ziffern = "1234567890";
  for (UINT i = 0; i < 10; ++i) m[0x02 + i] = static_cast<UINT>(ziffern[i]);
  for (UINT i = 0; i < 10; ++i) m[0x3B + i] = 0x70 + i;  // F1-F10
  for (UINT i = 0; i < 8; ++i) m[0x64 + i] = 0x7C + i;   // F13-F20
  const char* reihen[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const UINT anfang[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    for (UINT i = 0; reihen[r][i]; ++i) m[anfang[r] + i] = static_cast<UINT>(reihen[r][i]);
  }
  return m;
}

void buchstaben(Layout& l, const char* reihe, UINT anfang) {
  for (UINT i = 0; reihe[i]; ++i) {
    const char16_t c = static_cast<char16_t>(reihe[i]);
    l.zeichen[anfang + i] = {c, static_cast<char16_t>(c - 32), 0};
  }
}

Layout us() {
  Layout l{gemeinsameVk(), {}, L"00000409"};
  l.vk[0x0C] = 0xBD, l.vk[0x0D] = 0xBB, l.vk[0x1A] = 0xDB, l.vk[0x1B] = 0xDD, l.vk[0x27] = 0xBA, l.vk[0x28] = 0xDE,
  l.vk[0x29] = 0xC0, l.vk[0x2B] = 0xDC, l.vk[0x33] = 0xBC, l.vk[0x34] = 0xBE, l.vk[0x35] = 0xBF;
  buchstaben(l, "qwertyuiop", 0x10);
  buchstaben(l, "asdfghjkl", 0x1E);
  buchstaben(l, "zxcvbnm", 0x2C);
  const char* normal = "1234567890-=";
  const char* umschalt = "!@#$%^&*()_+";
  for (UINT i = 0; i < 12; ++i) l.zeichen[0x02 + i] = {char16_t(normal[i]), char16_t(umschalt[i]), 0};
  l.zeichen[0x1A] = {u'[', u'{', 0}, l.zeichen[0x1B] = {u']', u'}', 0}, l.zeichen[0x27] = {u';', u':', 0},
  l.zeichen[0x28] = {u'\'', u'"', 0}, l.zeichen[0x29] = {u'`', u'~', 0}, l.zeichen[0x2B] = {u'\\', u'|', 0},
  l.zeichen[0x33] = {u',', u'<', 0}, l.zeichen[0x34] = {u'.', u'>', 0}, l.zeichen[0x35] = {u'/', u'?', 0},
  l.zeichen[0x56] = {u'\\', u'|', 0};
  return l;
}

Layout deutsch() {
  Layout l{gemeinsameVk(), {}, L"00000407"};
  l.vk[0x15] = 'Z', l.vk[0x2C] = 'Y';
  l.vk[0x0C] = 0xDB, l.vk[0x0D] = 0xDD, l.vk[0x1A] = 0xBA, l.vk[0x1B] = 0xBB, l.vk[0x27] = 0xC0, l.vk[0x28] = 0xDE,
  l.vk[0x29] = 0xDC, l.vk[0x2B] = 0xBF, l.vk[0x33] = 0xBC, l.vk[0x34] = 0xBE, l.vk[0x35] = 0xBD;
  buchstaben(l, "qwertzuiop", 0x10);
  buchstaben(l, "asdfghjkl", 0x1E);
  buchstaben(l, "yxcvbnm", 0x2C);
  l.zeichen[0x10].altgr = u'@';
  l.zeichen[0x12].altgr = u'€';
  l.zeichen[0x32].altgr = u'µ';
  const char16_t normal[] = u"1234567890";
  const char16_t umschalt[] = u"!\"§$%&/()=";
  const char16_t altgr[] = {0, u'²', u'³', 0, 0, 0, u'{', u'[', u']', u'}'};
  for (UINT i = 0; i < 10; ++i) l.zeichen[0x02 + i] = {normal[i], umschalt[i], altgr[i]};
  l.zeichen[0x0C] = {u'ß', u'?', u'\\'}, l.zeichen[0x0D] = {char16_t(tot | u'´'), char16_t(tot | u'`'), 0},
  l.zeichen[0x1A] = {u'ü', u'Ü', 0}, l.zeichen[0x1B] = {u'+', u'*', u'~'}, l.zeichen[0x27] = {u'ö', u'Ö', 0},
  l.zeichen[0x28] = {u'ä', u'Ä', 0}, l.zeichen[0x29] = {char16_t(tot | u'^'), u'°', 0},
  l.zeichen[0x2B] = {u'#', u'\'', 0}, l.zeichen[0x33] = {u',', u';', 0}, l.zeichen[0x34] = {u'.', u':', 0},
  l.zeichen[0x35] = {u'-', u'_', 0}, l.zeichen[0x56] = {u'<', u'>', u'|'};
  return l;
}

struct Zustand {
  std::mutex sperre;
  std::uintptr_t geltend = hklUS;
  std::optional<char16_t> akzent;  // a dead key waiting for its letter
};

// The machine folder may name the layout every process starts with.
Zustand& zustand() {
  static Zustand* z = [] {
    auto* neu = new Zustand;
    if (liesZustand("tastaturlayout").value_or("") == "00000407") neu->geltend = hklDeutsch;
    return neu;
  }();
  return *z;
}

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
  if (vk == VK_SHIFT) return 0x2A;
  if (vk == VK_CONTROL) return 0x1D;
  if (vk == VK_MENU) return 0x38;
  return std::nullopt;
}

// The key's unit for the state, `tot` set for a dead key; 0 for none.
char16_t einheit(const Layout& l, UINT vk, UINT scan, const BYTE* s) {
  const bool umschalt = (s[VK_SHIFT] | s[VK_LSHIFT] | s[VK_RSHIFT]) & 0x80;
  const bool strg = (s[VK_CONTROL] | s[VK_LCONTROL] | s[VK_RCONTROL]) & 0x80;
  const bool alt = (s[VK_MENU] | s[VK_LMENU] | s[VK_RMENU]) & 0x80;
  if (vk >= 0x60 && vk <= 0x69) return static_cast<char16_t>(u'0' + (vk - 0x60));  // keypad digits (Num Lock on)
  if (vk == 0x20) return u' ';
  auto s0 = scanAusVk(l, vk);
  if (!s0) s0 = scan;
  const auto it = l.zeichen.find(*s0);
  if (it == l.zeichen.end()) return 0;
  if (strg && alt) return it->second.altgr;
  if (strg || alt) return 0;
  const char16_t c = umschalt ? it->second.umschalt : it->second.normal;
  const bool feststell = s[VK_CAPITAL] & 1;
  if (feststell && c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (feststell && c >= u'A' && c <= u'Z' && umschalt) return static_cast<char16_t>(c + 32);
  return c;
}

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
  const Layout* l = layout(geltendesLayout());
  if (!l) return {};
  const char16_t c = einheit(*l, vk, scan, s);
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
  z.akzent.reset();
}
}  // namespace Steuerung

}  // namespace Win32Ersatz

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
      return mapType == MAPVK_VK_TO_VSC ? (*s & 0xFF) : *s;
    }
    default:
      return 0;
  }
}

UINT MapVirtualKeyW(UINT code, UINT mapType) {
  return MapVirtualKeyExW(code, mapType, Win32Ersatz::geltendesLayout());
}

int ToUnicodeEx(UINT vk, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int size, UINT flags, HKL hkl) {
  const auto* l = Win32Ersatz::layout(hkl);
  if (!l || !keyState || !buffer || size < 1) return 0;
  const char16_t c = Win32Ersatz::einheit(*l, vk, scanCode, keyState);
  if (c == 0) return 0;
  if (c & Win32Ersatz::tot) {
    if (!(flags & 0x4)) {
      auto& z = Win32Ersatz::zustand();
      std::lock_guard<std::mutex> sperre(z.sperre);
      z.akzent = static_cast<char16_t>(c & ~Win32Ersatz::tot);
    }
    buffer[0] = static_cast<wchar_t>(c & ~Win32Ersatz::tot);
    return -1;
  }
  buffer[0] = static_cast<wchar_t>(c);
  if (size > 1) buffer[1] = 0;
  return 1;
}
