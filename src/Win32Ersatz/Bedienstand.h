#pragma once
// What the stand-in's controls, GDI, shell and test-driver files share: one
// record per window, the GDI objects, the notification area, menus and shell
// calls, all under one lock. Internal to the stand-in.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Win32Ersatz/Bedienelemente.h"
#include "Win32Ersatz/Steuerung.h"

namespace Win32Ersatz::Bedienstand {

struct Fensterangaben {
  std::wstring klasse;
  std::wstring text;
  DWORD stil = 0;
  DWORD exStil = 0;
  HWND eltern = nullptr;
  int kennung = 0;
  RECT stelle{};  // children: relative to the parent; others: on the screen
  bool sichtbar = false;
  bool bedienbar = true;
  bool minimiert = false;
  bool obenauf = false;
  std::map<std::wstring, HANDLE> eigenschaften;
  HFONT schrift = nullptr;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  int haken = BST_UNCHECKED;
  std::vector<std::wstring> eintraege;
  int auswahl = LB_ERR;
  std::uint64_t folge = 0;  // creation order: z-order of siblings
  std::map<int, HICON> symbole;
};

struct Menue {
  std::vector<Win32Ersatz::Steuerung::Menueeintrag> eintraege;
};

struct Stand {
  std::mutex sperre;
  std::map<HWND, Fensterangaben> fenster;
  std::uint64_t folge = 0;
  HWND fokus = nullptr;
  UINT vorgabeDpi = USER_DEFAULT_SCREEN_DPI;
  std::map<std::wstring, UINT> nachrichtennamen;
  std::set<void*> gdi;  // fonts, bitmaps, icons alive
  std::map<std::pair<HWND, UINT>, Win32Ersatz::Steuerung::Symbol> symbole;
  std::vector<Win32Ersatz::Steuerung::Symbolaufruf> symbolaufrufe;
  bool taskleiste = true;
  std::map<HMENU, Menue> menues;
  std::vector<std::vector<Win32Ersatz::Steuerung::Menueeintrag>> gezeigteMenues;
  std::vector<UINT_PTR> menueWahl;
  std::vector<Win32Ersatz::Steuerung::Shellaufruf> shellaufrufe;
  std::intptr_t shellErgebnis = 42;
  std::vector<HWND> geblinkt;
  POINT zeiger{100, 100};
};

Stand& stand();

// Through the stand-in's own conversion (invalid units become U+FFFD).
std::string utf8(const std::wstring& text);
std::wstring wtext(LPCWSTR t);

// Children of a window in z-order (creation order). Caller holds the lock.
std::vector<HWND> kinderVon(Stand& s, HWND eltern);

// A list entry chosen by the user (the stand-in's own message).
constexpr UINT listenWahl = 0x7F01;

// The test driver's marker: handled on the control's thread after everything
// posted before it; posted twice, so that what the first round's messages
// post in turn is handled too.
constexpr UINT marke = 0x7F02;
struct Markenstand {
  std::mutex sperre;
  std::condition_variable wach;
  int runden = 0;
};

// Bitmaps and icons made through GDI; the maps are used under the lock.
struct Bitmap {
  int breite = 0;
  int hoehe = 0;
  std::vector<std::uint32_t> bits;
};
struct Symbolding {
  std::vector<std::uint32_t> bits;
  int kante = 0;
};
std::map<void*, std::unique_ptr<Bitmap>>& bitmaps();
std::map<void*, std::unique_ptr<Symbolding>>& symbolbilder();

}  // namespace Win32Ersatz::Bedienstand
