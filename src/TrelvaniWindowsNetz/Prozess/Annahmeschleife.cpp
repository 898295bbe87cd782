/*
 * Takes accept, last error, pause and close from a Werkzeug, so the loop can run on substitutes
 * for the system calls. A valid socket goes to the callback and the next accept follows at once; a
 * failed accept is ignored, retried after a pause, or ends the loop, depending on its code. The
 * error run is local to lauf, so each call counts afresh.
 */
#include "TrelvaniWindowsNetz/Prozess/Annahmeschleife.h"

#include <Win32.h>

#include <chrono>
#include <thread>

#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Transport/Lauscherregel.h"
#include "TrelvaniWindowsNetz/Prozess/Vorraum.h"

namespace TrelvaniWindowsNetz::Annahmeschleife {

namespace P = TrelvaniDraht::Plattform;

// Leaves out schliesse, which keeps its default from the struct.
Werkzeug Werkzeug::system() {
  return {&P::nimmAn, [] { return static_cast<std::int32_t>(WSAGetLastError()); },
          [] { std::this_thread::sleep_for(std::chrono::seconds(1)); }};
}

std::int32_t lauf(P::Handle lauscher, const std::function<void(const P::Angenommen&)>& verbindung,
                  const Werkzeug& werkzeug) {
  TrelvaniLeitung::Lauscherregel::Fehlerfolge folge;
  for (;;) {
    const auto angenommen = werkzeug.nimmAn(lauscher);
    if (P::gueltig(angenommen.fd)) {
      folge.angenommen();
      try {
        verbindung(angenommen);
      } catch (const std::exception& fehler) {
        // Closed before logging, so a throwing log line cannot leak the socket.
        werkzeug.schliesse(angenommen.fd);
        try {
          TrelvaniLeitung::Protokoll::ereignis(
              "conn.reject", {{"why", Vorraum::zulassungFehlgeschlagen},
                              {"addr", TrelvaniDraht::Steckdose::text(angenommen.adresse)},
                              {"err", Vorraum::mangel(fehler)}});
        } catch (...) {
          // No memory for the log line either; the connection is refused all the same.
        }
      }
      continue;
    }
    // Read straight after the failed accept, since later socket calls may overwrite the thread's
    // error.
    const std::int32_t code = werkzeug.letzterFehler();
    if (code == P::abgebrochen || code == P::unterbrochen) continue;
    // Called outside the || below, so dead-listener codes are counted too before n is logged.
    const bool genug = folge.fehler(code);
    const bool neu = P::lauscherTot().count(code) > 0 || genug;
    TrelvaniLeitung::Protokoll::ereignis("listen.down", {{"err", P::fehlertext(code)},
                                                         {"errno", std::to_string(code)},
                                                         {"n", std::to_string(folge.anzahl)},
                                                         {"reopen", neu ? "1" : "0"}});
    if (neu) return code;
    werkzeug.pause();
  }
}

}  // namespace TrelvaniWindowsNetz::Annahmeschleife
