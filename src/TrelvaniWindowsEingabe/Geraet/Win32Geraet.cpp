/*
 * Builds INPUT records for pointer, button, wheel and key commands and injects them with
 * SendInput; it also reads back the cursor, Num Lock and the held state of keys and buttons. The
 * four writing methods stamp `marke` into dwExtraInfo and pass their records to sende, which turns
 * a short count from Windows into a Geraetefehler. The held queries first translate a scan code or
 * button into a virtual key and then ask GetAsyncKeyState.
 */
#include "TrelvaniWindowsEingabe/Geraet/Win32Geraet.h"

#include <Win32.h>

#include <algorithm>
#include <limits>

#include "TrelvaniWindowsRegeln/Tasten/WindowsTaste.h"

namespace TrelvaniWindowsEingabe {

namespace {

// The pure rules keep their own copies of the SendInput flags; they must match the system's.
namespace Zk = TrelvaniWindowsRegeln::Zeigerkennzeichen;
static_assert(Zk::bewegung == MOUSEEVENTF_MOVE && Zk::virtuellerDesktop == MOUSEEVENTF_VIRTUALDESK &&
              Zk::absolut == MOUSEEVENTF_ABSOLUTE &&
              Zk::absolutUeberDesktop == (MOUSEEVENTF_MOVE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_ABSOLUTE));
namespace Tk = TrelvaniWindowsRegeln::Tastenkennzeichen;
static_assert(Tk::erweitert == KEYEVENTF_EXTENDEDKEY && Tk::losgelassen == KEYEVENTF_KEYUP &&
              Tk::unicode == KEYEVENTF_UNICODE && Tk::scancode == KEYEVENTF_SCANCODE);

// Clamps instead of wrapping, so a coordinate beyond LONG stays at the edge on its own side:
// 3000000000 becomes 2147483647, not a negative number.
LONG saettige(std::int64_t v) {
  return static_cast<LONG>(std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(),
                                                    std::numeric_limits<LONG>::max()));
}

INPUT mausSatz(std::uint64_t marke, LONG dx, LONG dy, DWORD daten, DWORD flags) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dx = dx;
  in.mi.dy = dy;
  in.mi.mouseData = daten;
  in.mi.dwFlags = flags;
  // A time of 0 lets Windows stamp the event itself.
  in.mi.time = 0;
  in.mi.dwExtraInfo = static_cast<ULONG_PTR>(marke);
  return in;
}

void sende(std::vector<INPUT>& saetze) {
  // rad(0, 0) and an empty key list end here as a success, without a system call.
  if (saetze.empty()) return;
  const auto anzahl = static_cast<UINT>(saetze.size());
  const UINT genommen = SendInput(anzahl, saetze.data(), static_cast<int>(sizeof(INPUT)));
  if (genommen != anzahl) {
    // The code is read before the message is built, because later calls may overwrite it. With 2
    // of 4 records taken, the text holds "SendInput(2/4)" and `angenommen` is 2; the two records
    // already injected are not undone.
    const DWORD code = GetLastError();
    throw Geraetefehler("SendInput(" + std::to_string(genommen) + "/" + std::to_string(anzahl) + ")", code,
                        static_cast<std::int64_t>(genommen));
  }
}

}  // namespace

Pixel Win32Geraet::zeigerLesen() {
  POINT p{};
  if (!GetCursorPos(&p)) throw Geraetefehler("GetCursorPos", GetLastError());
  return {p.x, p.y};
}

// Unlike the pixels from zeigerLesen, these are normalized coordinates: with the flags used here,
// 0 to 65535 spans the whole virtual desktop.
void Win32Geraet::zeigerAbsolut(std::int64_t x, std::int64_t y) {
  std::vector<INPUT> s{mausSatz(marke, saettige(x), saettige(y), 0,
                                TrelvaniWindowsRegeln::Zeigerkennzeichen::absolutUeberDesktop)};
  sende(s);
}

void Win32Geraet::mausknopf(const Mausbefehl& befehl) {
  std::vector<INPUT> s{mausSatz(marke, 0, 0, befehl.daten, befehl.kennzeichen)};
  sende(s);
}

void Win32Geraet::rad(std::int32_t senkrecht, std::int32_t waagrecht) {
  std::vector<INPUT> s;
  // An axis at 0 gets no record. The cast keeps the bit pattern of a negative turn, so -120
  // travels as 4294967176 and Windows reads it as signed again.
  if (senkrecht != 0) s.push_back(mausSatz(marke, 0, 0, static_cast<DWORD>(senkrecht), MOUSEEVENTF_WHEEL));
  if (waagrecht != 0) s.push_back(mausSatz(marke, 0, 0, static_cast<DWORD>(waagrecht), MOUSEEVENTF_HWHEEL));
  sende(s);
}

void Win32Geraet::tasten(const std::vector<Eingabeschritt>& schritte) {
  namespace K = TrelvaniWindowsRegeln::Tastenkennzeichen;
  std::vector<INPUT> s;
  s.reserve(schritte.size());
  for (const auto& schritt : schritte) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    // The key is identified by wScan; a KEYEVENTF_UNICODE record requires wVk to be 0.
    in.ki.wVk = 0;
    in.ki.time = 0;
    in.ki.dwExtraInfo = static_cast<ULONG_PTR>(marke);
    if (const auto* t = std::get_if<Eingabeschritt::Taste>(&schritt.wert)) {
      in.ki.wScan = t->taste.scancode;
      in.ki.dwFlags = K::fuer(t->taste, t->gedrueckt);
    } else {
      // A step that is not a Taste must hold a Zeichen, otherwise std::get throws. wScan then
      // carries one UTF-16 unit instead of a scan code.
      const auto& z = std::get<Eingabeschritt::Zeichen>(schritt.wert);
      in.ki.wScan = z.einheit;
      in.ki.dwFlags = K::fuerZeichen(z.gedrueckt);
    }
    s.push_back(in);
  }
  // SendInput inserts one batch without other input in between, so a chord or a surrogate pair is
  // not split by the user's own typing.
  sende(s);
}

// The low bit is the toggle state, not whether the key is down. GetKeyState follows the messages
// the calling thread has taken, so the answer depends on that thread.
std::optional<bool> Win32Geraet::numlockAn() const { return (GetKeyState(VK_NUMLOCK) & 1) != 0; }

std::optional<bool> Win32Geraet::gehalten(WindowsTaste taste) const {
  const UINT vk = MapVirtualKeyW(taste.mitVorsatz(), MAPVK_VSC_TO_VK_EX);
  // A scan code without a virtual key gives "cannot be read", which differs from "not held".
  if (vk == 0) return std::nullopt;
  return (static_cast<unsigned short>(GetAsyncKeyState(static_cast<int>(vk))) & 0x8000) != 0;
}

std::optional<bool> Win32Geraet::gehalten(TrelvaniFuehrung::Mausknopf knopf) const {
  using K = TrelvaniFuehrung::Mausknopf;
  int vk = VK_LBUTTON;
  switch (knopf) {
    case K::links: vk = VK_LBUTTON; break;
    case K::rechts: vk = VK_RBUTTON; break;
    case K::mitte: vk = VK_MBUTTON; break;
    case K::zurueck: vk = VK_XBUTTON1; break;
    case K::vor: vk = VK_XBUTTON2; break;
  }
  // GetAsyncKeyState reports the physical buttons.
  if (GetSystemMetrics(SM_SWAPBUTTON) != 0) {
    // With swapped buttons the logical left is the physical right, so links asks for VK_RBUTTON
    // and rechts for VK_LBUTTON; the other three stay as they are.
    if (vk == VK_LBUTTON) {
      vk = VK_RBUTTON;
    } else if (vk == VK_RBUTTON) {
      vk = VK_LBUTTON;
    }
  }
  return (static_cast<unsigned short>(GetAsyncKeyState(vk)) & 0x8000) != 0;
}

}  // namespace TrelvaniWindowsEingabe
