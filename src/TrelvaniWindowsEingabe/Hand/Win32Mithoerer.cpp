#include "TrelvaniWindowsEingabe/Hand/Win32Mithoerer.h"

#include <Win32Halter.h>

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniWindowsEingabe/Faden/Wachfenster.h"

namespace TrelvaniWindowsEingabe {

namespace R = TrelvaniWindowsRegeln;
using TrelvaniFuehrung::Geraeteklasse;

namespace {

// The pure rules keep their own copies of the hook record flags.
namespace Hk = R::Hookkennzeichen;
static_assert(Hk::tasteErweitert == LLKHF_EXTENDED && Hk::tasteNiedrigereStufe == LLKHF_LOWER_IL_INJECTED &&
              Hk::tasteEingespielt == LLKHF_INJECTED && Hk::tasteLosgelassen == LLKHF_UP &&
              Hk::mausEingespielt == LLMHF_INJECTED && Hk::mausNiedrigereStufe == LLMHF_LOWER_IL_INJECTED);
static_assert(R::Medientasten::ersteVk == VK_BROWSER_BACK && R::Medientasten::letzteVk == VK_LAUNCH_APP2);

constexpr DWORD startWarteMs = 5000;
constexpr DWORD stoppWarteMs = 10000;

// The hook procedures get no context; they reach the instance through this.
std::atomic<Win32Mithoerer*> aktuell{nullptr};

}  // namespace

std::optional<Geraeteklasse> Handmeldung::klasse(const R::Mithoerereignis& e, const R::Ereignisrichter& richter) {
  if (richter.urteil(e) != R::Ereignisurteil::lokaleHand) return std::nullopt;
  return e.istTaste() ? Geraeteklasse::tastatur : Geraeteklasse::zeiger;
}

std::uint64_t Win32Mithoerer::systemuhr() {
  ULONGLONG t = 0;
  QueryUnbiasedInterruptTimePrecise(&t);
  return static_cast<std::uint64_t>(t) * 100;
}

Win32Mithoerer::Win32Mithoerer(std::shared_ptr<Handpuffer> puffer, R::Ereignisrichter richter, Uhr uhr)
    : puffer_(std::move(puffer)), richter_(richter), uhr_(std::move(uhr)) {}

Win32Mithoerer::~Win32Mithoerer() {
  if (faden_) stoppe();
}

Win32Mithoerer::Zaehler Win32Mithoerer::zaehler() const { return {hand_.load(), eigen_.load(), fremd_.load()}; }

void Win32Mithoerer::starte() {
  if (faden_) return;
  if (aktuell.load()) throw Startfehler("schon ein Mithoerer", 0);
  bereit_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!bereit_) throw Startfehler("CreateEvent", GetLastError());
  startfehler_.reset();
  aktuell = this;
  faden_ = CreateThread(nullptr, 0, einstieg, nullptr, 0, &fadenNummer_);
  if (!faden_) {
    const DWORD code = GetLastError();
    aktuell = nullptr;
    CloseHandle(bereit_);
    bereit_ = nullptr;
    throw Startfehler("CreateThread", code);
  }
  const DWORD warte = WaitForSingleObject(bereit_, startWarteMs);
  if (warte != WAIT_OBJECT_0) {
    stoppe();
    throw Startfehler("Hook-Faden meldet sich nicht", warte);
  }
  if (startfehler_) {
    const Startfehler fehler = *startfehler_;
    stoppe();
    throw fehler;
  }
}

bool Win32Mithoerer::stoppe() {
  if (!faden_) return true;
  PostThreadMessageW(fadenNummer_, WM_QUIT, 0, 0);
  if (WaitForSingleObject(faden_, stoppWarteMs) != WAIT_OBJECT_0) return false;
  CloseHandle(faden_);
  CloseHandle(bereit_);
  faden_ = nullptr;
  bereit_ = nullptr;
  fadenNummer_ = 0;
  aktuell = nullptr;
  return true;
}

DWORD WINAPI Win32Mithoerer::einstieg(LPVOID) {
  if (auto* m = aktuell.load()) m->lauf();
  return 0;
}

void Win32Mithoerer::lauf() {
  Trelvani::ThreadName::set("Mithoerer");
  MSG msg{};
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  HINSTANCE modul = GetModuleHandleW(nullptr);
  const Win32Halter::Haken maus(SetWindowsHookExW(WH_MOUSE_LL, mausHaken, modul, 0));
  const DWORD mausFehler = maus ? 0 : GetLastError();
  const Win32Halter::Haken tasten(SetWindowsHookExW(WH_KEYBOARD_LL, tastenHaken, modul, 0));
  const DWORD tastenFehler = tasten ? 0 : GetLastError();
  if (!maus) {
    startfehler_ = Startfehler("SetWindowsHookEx(WH_MOUSE_LL)", mausFehler);
  } else if (!tasten) {
    startfehler_ = Startfehler("SetWindowsHookEx(WH_KEYBOARD_LL)", tastenFehler);
  }
  SetEvent(bereit_);
  if (maus && tasten) Wachfenster::pumpeBisEnde();
}

void Win32Mithoerer::gesehen(const R::Mithoerereignis& e) {
  switch (richter_.urteil(e)) {
    case R::Ereignisurteil::eigenes:
      ++eigen_;
      break;
    case R::Ereignisurteil::fremdEingespielt:
      ++fremd_;
      break;
    case R::Ereignisurteil::lokaleHand:
      ++hand_;
      if (puffer_) puffer_->melde(e.istTaste() ? Geraeteklasse::tastatur : Geraeteklasse::zeiger, uhr_ ? uhr_() : 0);
      break;
  }
}

LRESULT CALLBACK Win32Mithoerer::mausHaken(int code, WPARAM w, LPARAM l) {
  if (code >= 0 && l != 0) {
    if (auto* m = aktuell.load()) {
      const auto* satz = reinterpret_cast<const MSLLHOOKSTRUCT*>(l);
      m->gesehen(R::Mithoerereignis::maus(satz->flags, satz->dwExtraInfo));
    }
  }
  return CallNextHookEx(nullptr, code, w, l);
}

LRESULT CALLBACK Win32Mithoerer::tastenHaken(int code, WPARAM w, LPARAM l) {
  if (code >= 0 && l != 0) {
    if (auto* m = aktuell.load()) {
      const auto* satz = reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
      m->gesehen(R::Mithoerereignis::taste(satz->vkCode, satz->scanCode, satz->flags, satz->dwExtraInfo));
    }
  }
  return CallNextHookEx(nullptr, code, w, l);
}

}  // namespace TrelvaniWindowsEingabe
