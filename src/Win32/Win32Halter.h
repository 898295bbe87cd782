#pragma once
// Guards for Windows resources that a paired call gives back: one guard owns
// one handle and releases it when it goes out of scope, on every path,
// including exceptions. Move-only; `loese()` hands the handle on (for example
// to SetClipboardData, which takes the block over on success).
#include <Win32.h>

#include <utility>

namespace Win32Halter {

// An Art names the handle type, its empty value, what counts as held, and
// the call that releases it.
template <typename Art>
class Halter {
 public:
  using Griff = typename Art::Griff;

  Halter() noexcept = default;
  explicit Halter(Griff griff) noexcept : griff_(griff) {}
  Halter(const Halter&) = delete;
  Halter& operator=(const Halter&) = delete;
  Halter(Halter&& anderer) noexcept : griff_(anderer.loese()) {}
  Halter& operator=(Halter&& anderer) noexcept {
    if (this != &anderer) setze(anderer.loese());
    return *this;
  }
  ~Halter() { setze(); }

  Griff griff() const noexcept { return griff_; }
  explicit operator bool() const noexcept { return Art::gehalten(griff_); }

  // Gives the handle up without releasing it.
  Griff loese() noexcept { return std::exchange(griff_, Art::leer()); }
  // Releases what is held and takes `griff` instead.
  void setze(Griff griff = Art::leer()) noexcept {
    const Griff alt = std::exchange(griff_, griff);
    if (Art::gehalten(alt)) Art::gib(alt);
  }
  // For calls that hand the handle out through a pointer: releases what is
  // held and returns where the call writes the new one.
  Griff* ziel() noexcept {
    setze();
    return &griff_;
  }

 private:
  Griff griff_ = Art::leer();
};

namespace Arten {

template <typename G, auto Freigabe>
struct Zeiger {
  using Griff = G;
  static constexpr Griff leer() noexcept { return nullptr; }
  static bool gehalten(Griff g) noexcept { return g != nullptr; }
  static void gib(Griff g) noexcept { Freigabe(g); }
};

// Kernel handles: both the null handle and INVALID_HANDLE_VALUE mean "none".
struct Kern {
  using Griff = HANDLE;
  static constexpr Griff leer() noexcept { return nullptr; }
  static bool gehalten(Griff g) noexcept { return g != nullptr && g != INVALID_HANDLE_VALUE; }
  static void gib(Griff g) noexcept { CloseHandle(g); }
};

struct Steckdose {
  using Griff = SOCKET;
  static constexpr Griff leer() noexcept { return INVALID_SOCKET; }
  static bool gehalten(Griff g) noexcept { return g != INVALID_SOCKET; }
  static void gib(Griff g) noexcept { closesocket(g); }
};

// The clipboard has no handle: the guard holds "opened by this thread".
struct Ablage {
  using Griff = bool;
  static constexpr Griff leer() noexcept { return false; }
  static bool gehalten(Griff g) noexcept { return g; }
  static void gib(Griff) noexcept { CloseClipboard(); }
};

inline void schliesseSchluessel(HKEY k) noexcept { RegCloseKey(k); }
inline void loeseHaken(HHOOK h) noexcept { UnhookWindowsHookEx(h); }
inline void zerstoereFenster(HWND f) noexcept { DestroyWindow(f); }
inline void schliesseDesktop(HDESK d) noexcept { CloseDesktop(d); }
inline void gibBlock(HGLOBAL b) noexcept { GlobalFree(b); }
inline void zerstoereMenue(HMENU m) noexcept { DestroyMenu(m); }
inline void zerstoereSymbol(HICON s) noexcept { DestroyIcon(s); }
template <typename G>
void loescheGdiObjekt(G g) noexcept {
  DeleteObject(g);
}

}  // namespace Arten

using Griff = Halter<Arten::Kern>;
using Schluessel = Halter<Arten::Zeiger<HKEY, Arten::schliesseSchluessel>>;
using Haken = Halter<Arten::Zeiger<HHOOK, Arten::loeseHaken>>;
using Fenster = Halter<Arten::Zeiger<HWND, Arten::zerstoereFenster>>;
using Desktop = Halter<Arten::Zeiger<HDESK, Arten::schliesseDesktop>>;
using Block = Halter<Arten::Zeiger<HGLOBAL, Arten::gibBlock>>;
using Menue = Halter<Arten::Zeiger<HMENU, Arten::zerstoereMenue>>;
using Symbol = Halter<Arten::Zeiger<HICON, Arten::zerstoereSymbol>>;
template <typename G>
using GdiObjekt = Halter<Arten::Zeiger<G, Arten::loescheGdiObjekt<G>>>;
using Steckdose = Halter<Arten::Steckdose>;
// Holds a clipboard this thread opened: `Ablage offen(OpenClipboard(f) != FALSE);`
using Ablage = Halter<Arten::Ablage>;

// GlobalLock for one scope; GlobalUnlock when it ends, if the lock was taken.
class Sperre {
 public:
  explicit Sperre(HGLOBAL block) noexcept : block_(block), zeiger_(block ? GlobalLock(block) : nullptr) {}
  Sperre(const Sperre&) = delete;
  Sperre& operator=(const Sperre&) = delete;
  ~Sperre() {
    if (zeiger_) GlobalUnlock(block_);
  }
  void* zeiger() const noexcept { return zeiger_; }
  explicit operator bool() const noexcept { return zeiger_ != nullptr; }

 private:
  HGLOBAL block_;
  void* zeiger_;
};

}  // namespace Win32Halter
