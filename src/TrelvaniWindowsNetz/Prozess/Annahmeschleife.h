#pragma once
// The accept loop of the listening socket: hands every accepted socket on,
// retries transient failures, and gives up when the listener is dead (a
// dead-listener code, or the run of equal errors that
// Lauscherregel::Fehlerfolge counts).
#include <cstdint>
#include <functional>

#include "TrelvaniDraht/Netz/Plattform.h"

namespace TrelvaniWindowsNetz::Annahmeschleife {

struct Werkzeug {
  std::function<TrelvaniDraht::Plattform::Angenommen(TrelvaniDraht::Plattform::Handle)> nimmAn;
  std::function<std::int32_t()> letzterFehler;
  std::function<void()> pause;  // after an ordinary error; 1.0 s
  std::function<void(TrelvaniDraht::Plattform::Handle)> schliesse = &TrelvaniDraht::Plattform::schliesse;

  static Werkzeug system();
};

// Runs on the calling thread until the listener is dead; logs "listen.down"
// for every error that counts and returns the code that ended the loop.
// `verbindung` owns each socket it is given, but may throw std::system_error
// or std::bad_alloc (out of threads or memory) while it has not yet handed
// the socket on: the loop then closes it, logs "conn.reject" with why
// "admission-failed", and goes on.
std::int32_t lauf(TrelvaniDraht::Plattform::Handle lauscher,
                  const std::function<void(const TrelvaniDraht::Plattform::Angenommen&)>& verbindung,
                  const Werkzeug& werkzeug);

}  // namespace TrelvaniWindowsNetz::Annahmeschleife
