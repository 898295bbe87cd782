// The stand-in's GDI: fonts, bitmaps and icons as counted objects.
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Win32Ersatz/Bedienstand.h"

using namespace Win32Ersatz::Bedienstand;

namespace Win32Ersatz::Bedienstand {

// Owns the bitmaps, each under its own address, which is also its handle. It has no lock: the
// functions here hold the mutex of stand() whenever they touch it or symbolbilder().
std::map<void*, std::unique_ptr<Bitmap>>& bitmaps() {
  static auto* b = new std::map<void*, std::unique_ptr<Bitmap>>;
  return *b;
}

std::map<void*, std::unique_ptr<Symbolding>>& symbolbilder() {
  static auto* b = new std::map<void*, std::unique_ptr<Symbolding>>;
  return *b;
}

}  // namespace Win32Ersatz::Bedienstand

namespace {

// Keeps a new bitmap as a GDI object; its handle.
HBITMAP merke(std::unique_ptr<Bitmap> b) {
  // Read before the move empties `b`; the bitmap itself stays at this address.
  void* griff = b.get();
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  s.gdi.insert(griff);
  bitmaps()[griff] = std::move(b);
  return griff;
}

}  // namespace

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  // The copy's address is the handle. Only s.gdi knows it, and DeleteObject frees it.
  auto* kopie = new LOGFONTW(*font);
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  s.gdi.insert(kopie);
  return kopie;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  // Icons are in s.gdi too but belong to DestroyIcon, so they are turned away before erase could
  // remove them. A handle already deleted also gives FALSE.
  if (symbolbilder().count(object) || !s.gdi.erase(object)) return FALSE;
  // Whatever is no bitmap is freed as a font, so a new kind of object in s.gdi needs its own case
  // here.
  if (bitmaps().erase(object) == 0) delete static_cast<LOGFONTW*>(object);
  return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  if (!info || info->bmiHeader.biWidth <= 0 || info->bmiHeader.biBitCount != 32) return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->breite = info->bmiHeader.biWidth;
  // A negative height marks a top-down bitmap: -16 means 16 rows.
  b->hoehe = std::abs(info->bmiHeader.biHeight);
  b->bits.assign(static_cast<std::size_t>(b->breite) * static_cast<std::size_t>(b->hoehe), 0);
  // The caller draws through this pointer, so the bits must not be resized while the bitmap lives.
  if (bits) *bits = b->bits.data();
  return merke(std::move(b));
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT, const void*) {
  if (width <= 0 || height <= 0) return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->breite = width;
  b->hoehe = height;
  return merke(std::move(b));
}

HICON CreateIconIndirect(ICONINFO* info) {
  if (!info) return nullptr;
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  auto farbe = bitmaps().find(info->hbmColor);
  if (farbe == bitmaps().end() || !bitmaps().count(info->hbmMask)) return nullptr;
  auto bild = std::make_unique<Symbolding>();
  // A copy, so the caller may delete both bitmaps afterwards. The mask must exist, but its content
  // is not used.
  bild->bits = farbe->second->bits;
  bild->kante = farbe->second->breite;
  void* griff = bild.get();
  symbolbilder()[griff] = std::move(bild);
  s.gdi.insert(griff);
  return griff;
}

BOOL DestroyIcon(HICON icon) {
  auto& s = stand();
  std::lock_guard<std::mutex> sperre(s.sperre);
  if (!symbolbilder().erase(icon)) return FALSE;
  s.gdi.erase(icon);
  return TRUE;
}
