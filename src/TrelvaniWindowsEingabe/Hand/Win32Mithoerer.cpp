/*
 * Watches mouse and keyboard through two low-level hooks that live on the thread run by `faden_`.
 * starte claims the process-wide pointer `aktuell` and then starts the thread, where lauf installs
 * the hooks and pumps messages. Each hook procedure finds the instance through `aktuell`, turns
 * the system record into a Mithoerereignis and passes it to gesehen, which counts it by verdict
 * and reports the local hand to the buffer. The counters are atomic because zaehler may read them
 * from another thread.
 */
#include "TrelvaniWindowsEingabe/Hand/Win32Mithoerer.h"

#include <Win32Halter.h>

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

// The hook procedures get no context; they reach the instance through this.
std::atomic<Win32Mithoerer*> aktuell{nullptr};

}  // namespace

// Uses the same verdict and class mapping as gesehen, but neither counts nor reports.
std::optional<Geraeteklasse> Handmeldung::klasse(const R::Mithoerereignis& e, const R::Ereignisrichter& richter) {
  if (richter.urteil(e) != R::Ereignisurteil::lokaleHand) return std::nullopt;
  return e.istTaste() ? Geraeteklasse::tastatur : Geraeteklasse::zeiger;
}

std::uint64_t Win32Mithoerer::systemuhr() {
  ULONGLONG t = 0;
  QueryUnbiasedInterruptTimePrecise(&t);
  // The system counts in units of 100 ns, so a reading of 5 becomes 500 ns.
  return static_cast<std::uint64_t>(t) * 100;
}

Win32Mithoerer::Win32Mithoerer(std::shared_ptr<Handpuffer> puffer, R::Ereignisrichter richter, Uhr uhr)
    : puffer_(std::move(puffer)), richter_(richter), uhr_(std::move(uhr)), faden_("trelvani.hooks", [this] {
        // Clears `aktuell` only if it still points to this instance, so another instance's claim
        // survives. The exchange overwrites its expected value on failure, hence the local copy.
        Win32Mithoerer* ich = this;
        aktuell.compare_exchange_strong(ich, nullptr);
      }) {}

// The hook thread uses the buffer, judge, clock and counters, so it is told to stop before they
// are destroyed.
Win32Mithoerer::~Win32Mithoerer() { stoppe(); }

// The three counters are loaded one after another, so an event arriving in between can show in one
// and not in another.
Win32Mithoerer::Zaehler Win32Mithoerer::zaehler() const { return {hand_.load(), eigen_.load(), fremd_.load()}; }

void Win32Mithoerer::starte() {
  // Starting a running instance again does nothing.
  if (faden_.laeuft()) return;
  Win32Mithoerer* frei = nullptr;
  // The claim comes before the thread starts, so the first hooked event already finds its
  // instance. If another instance holds the slot, this throws with code 0.
  if (!aktuell.compare_exchange_strong(frei, this)) throw Startfehler("schon ein Mithoerer", 0);
  faden_.starteOderWirf<Startfehler>([this](Wachfaden::Start& start) { lauf(start); },
                                     "Hook-Faden meldet sich nicht");
}

bool Win32Mithoerer::stoppe() { return faden_.stoppe(); }

void Win32Mithoerer::lauf(Wachfaden::Start& start) {
  // Windows calls low-level hooks on the thread that installed them, and only while it handles
  // messages, so installing and pumping both belong here.
  HINSTANCE modul = GetModuleHandleW(nullptr);
  const Win32Halter::Haken maus(SetWindowsHookExW(WH_MOUSE_LL, mausHaken, modul, 0));
  // Read at once, since installing the second hook may overwrite the code. If both hooks fail, the
  // mouse error is the one reported.
  const DWORD mausFehler = maus ? 0 : GetLastError();
  const Win32Halter::Haken tasten(SetWindowsHookExW(WH_KEYBOARD_LL, tastenHaken, modul, 0));
  const DWORD tastenFehler = tasten ? 0 : GetLastError();
  std::optional<Wachfenster::Fehlschlag> fehler;
  if (!maus) {
    fehler = Wachfenster::Fehlschlag{"SetWindowsHookEx(WH_MOUSE_LL)", mausFehler};
  } else if (!tasten) {
    fehler = Wachfenster::Fehlschlag{"SetWindowsHookEx(WH_KEYBOARD_LL)", tastenFehler};
  }
  if (start.bereit(fehler)) Wachfenster::pumpeBisEnde();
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
      // Without a buffer the event is still counted; without a clock it is reported with time 0.
      if (puffer_) puffer_->melde(e.istTaste() ? Geraeteklasse::tastatur : Geraeteklasse::zeiger, uhr_ ? uhr_() : 0);
      break;
  }
}

LRESULT CALLBACK Win32Mithoerer::mausHaken(int code, WPARAM w, LPARAM l) {
  // A negative code must be passed on without looking at the record. Events that arrive while
  // `aktuell` is null are passed on uncounted.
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
