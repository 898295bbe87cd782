// The client's shut-down: stop everything in order (the order of the
// service stops is Endfolge.h's), wait up to a second for open connections
// and the advertising's goodbye, write "app.exit", flush the log and end the
// process.
#include <chrono>
#include <cstdio>
#include <future>
#include <span>
#include <thread>

#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniWindowsNetz/Prozess/Endfolge.h"
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"

namespace TrelvaniWindowsNetz {

using namespace Prozesshilfen;
using TrelvaniLeitung::Protokoll::ereignis;

void WindowsClientProzess::beende(const Endanlass& grund) {
  queue_.expectMainThread("WindowsClientProzess::beende");
  if (endet_) return;
  endet_ = true;
  const auto halte = [&](std::span<const Endfolge::Schritt> stufe) {
    for (const auto& schritt : stufe) {
      if (schritt.bleibtBeiSitzungsende && grund.laesstDesktopStehen()) continue;
      if (haltekette_.halte(schritt.halt) == Haltekette::Gehalten::fehlt) fehlendeHalte_.push_back(schritt);
    }
  };
  halte(Endfolge::zuerst);
  meldeGesundheit();
  halte(Endfolge::vorDerSitzung);
  if (aktiv_ && aktiv_->sitzung) aktiv_->sitzung->trenne(TrelvaniLeitung::Endgrund::programmende);
  eingabe_->gibGehaltenesFrei();
  halte(Endfolge::danach);
  pruefe(queue_.clock().now(), grund);
}

void WindowsClientProzess::pruefe(std::chrono::nanoseconds beginn, const Endanlass& grund) {
  const bool ruht = !bekanntmachung_ || bekanntmachung_->ruht();
  if ((offeneLeitungen() != 0 || !ruht) && queue_.clock().now() - beginn < std::chrono::seconds(1)) {
    queue_.postDelayed(std::chrono::milliseconds(10),
                       Trelvani::ifAlive(weak_from_this(), [beginn, grund](WindowsClientProzess& c) {
                         c.pruefe(beginn, grund);
                       }));
    return;
  }
  schlussstufe(beginn, grund, ruht);
}

void WindowsClientProzess::schlussstufe(std::chrono::nanoseconds beginn, const Endanlass& grund, bool ruht) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.clock().now() - beginn).count();
  ereignis("app.exit", {{"why", grund.text()},
                        {"open", zahl(offeneLeitungen())},
                        {"goodbye", bekanntmachung_ ? bit(ruht) : "-"},
                        {"ms", zahl(ms)}});
  sage(Konsolenzeilen::ende(grund.text()));
  auto geschrieben = std::make_shared<std::promise<void>>();
  auto fertig = geschrieben->get_future();
  // Not joined: the wait for the log is bounded by a second, and the
  // process then ends with this thread still writing. It holds the promise
  // by share and writes the process's log, which is never freed.
  std::thread([geschrieben] {
    Trelvani::ThreadName::set("trelvani.exit.flush");
    TrelvaniLeitung::Protokoll::leeren();
    geschrieben->set_value();
  }).detach();
  if (fertig.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
    std::fputs("app.exit.flush result=timeout ms=1000\n", stderr);
  }
  std::fflush(stdout);
  // The console handler's wait is not released here: a handler that returns
  // lets Windows end the process with the console event's own status before
  // this exit with 0 takes effect. The process ends it with everything else.
  TrelvaniWindowsEingabe::Win32Bildschirmwache::gibEndeFrei();
  dienste_.prozessEnde();
}

}  // namespace TrelvaniWindowsNetz
