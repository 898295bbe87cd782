// The client's shut-down: stop everything in order, wait up to a second for
// open connections and the advertising's goodbye, write "app.exit", flush
// the log and end the process.
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "Trelvani/Runtime/IfAlive.h"
#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniDraht/Befehle/Befehlsleser.h"
#include "TrelvaniWindowsNetz/Prozess/Konsolenzeilen.h"
#include "TrelvaniWindowsNetz/Prozess/Prozesshilfen.h"
#include "TrelvaniWindowsNetz/Prozess/WindowsClientProzess.h"
#include "TrelvaniWindowsNetz/Transport/Transportwache.h"

namespace TrelvaniWindowsNetz {

using namespace Prozesshilfen;
using TrelvaniLeitung::Protokoll::ereignis;

void WindowsClientProzess::beende(const std::string& grund) {
  queue_.expectMainThread("WindowsClientProzess::beende");
  if (endet_) return;
  endet_ = true;
  if (bildschirmabfrage_ != 0) queue_.cancel(bildschirmabfrage_);
  bildschirmabfrage_ = 0;
  meldeGesundheit();
  if (kopplung_) kopplung_->beende();
  if (aktiv_ && aktiv_->sitzung) aktiv_->sitzung->trenne(TrelvaniLeitung::Endgrund::programmende);
  nachversuche_.erledigt();
  if (fuehrung_ && fuehrung_->offeneSchuld() > 0) {
    const auto vorher = fuehrung_->offeneSchuld();
    std::int64_t offen = 0;
    try {
      offen = fuehrung_->begleicheSchuld();
    } catch (...) {
      offen = fuehrung_->offeneSchuld();
    }
    ereignis("input.release",
             {{"state", offen == 0 ? "settled" : "left"}, {"open", zahl(offen)}, {"was", zahl(vorher)}, {"why", "exit"}});
  }
  if (beleg_) beleg_->stelleZurueck();
  if (mithoerer_ && !mithoerer_->stoppe()) ereignis("input.hooks", {{"state", "stuck"}});
  // The watches first and the window last: its stop may wait up to 10 s for
  // its thread, and nothing else waits behind it.
  if (wache_ && grund != "window-endsession") wache_->stoppe();
  if (transport_) transport_->stoppe();
  if (aktualisierung_) aktualisierung_->stoppe();
  if (desktopanschluss_ && grund != "window-endsession") desktopanschluss_->stoppe();
  if (oberflaeche_ && oberflaeche_->fensterDa() && grund != "window-endsession") oberflaeche_->stoppe();
  if (bekanntmachung_) bekanntmachung_->beende();
  if (ablage_) ablage_->stoppe();
  // Only a file the start made or accepted: a refused path (a link, another
  // user's file) is left as it was.
  if (einstellung.befehlsPfad && befehlsdateiEigen_) TrelvaniDraht::Befehlsleser::entferne(*einstellung.befehlsPfad);
  pruefe(queue_.clock().now(), grund);
}

void WindowsClientProzess::pruefe(std::chrono::nanoseconds beginn, const std::string& grund) {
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

void WindowsClientProzess::schlussstufe(std::chrono::nanoseconds beginn, const std::string& grund, bool ruht) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.clock().now() - beginn).count();
  ereignis("app.exit", {{"why", grund},
                        {"open", zahl(offeneLeitungen())},
                        {"goodbye", bekanntmachung_ ? bit(ruht) : "-"},
                        {"ms", zahl(ms)}});
  sage(Konsolenzeilen::ende(grund));
  auto geschrieben = std::make_shared<std::promise<void>>();
  auto fertig = geschrieben->get_future();
  // Not joined: the wait for the log is bounded by a second, and the
  // process then ends with this thread still writing.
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
