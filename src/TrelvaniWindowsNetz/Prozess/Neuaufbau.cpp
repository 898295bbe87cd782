/*
 * Repeats an attempt through delayed tasks on the main queue until it returns without throwing or
 * the owner gives up. Each failure schedules its successor, so at most one attempt is pending per
 * call of beginne. The error code given at the start is passed along unchanged; later failures
 * appear only in the log text.
 */
#include "TrelvaniWindowsNetz/Prozess/Neuaufbau.h"

#include <chrono>
#include <exception>

#include "Trelvani/Runtime/IfAlive.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Transport/Lauscherregel.h"

namespace TrelvaniWindowsNetz {

namespace {

std::string fehlertext(const std::exception_ptr& fehler) {
  try {
    std::rethrow_exception(fehler);
  } catch (const std::exception& f) {
    return f.what();
  } catch (...) {
  }
  // Reached for exceptions not derived from std::exception, which carry no readable text.
  return "unbekannter Fehler";
}

}  // namespace

std::shared_ptr<Neuaufbau> Neuaufbau::erzeuge(Trelvani::MainQueue& queue, Art art) {
  return std::shared_ptr<Neuaufbau>(new Neuaufbau(queue, std::move(art)));
}

void Neuaufbau::beginne(std::int32_t fehler, int ab) {
  queue_.expectMainThread("Neuaufbau::beginne");
  plane(ab, fehler);
}

void Neuaufbau::plane(int n, std::int32_t fehler) {
  const auto abstand = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(TrelvaniLeitung::Lauscherregel::abstand(n)));
  queue_.postDelayed(abstand, Trelvani::ifAlive(weak_from_this(), [n, fehler](Neuaufbau& a) { a.versuch(n, fehler); }));
}

void Neuaufbau::versuch(int n, std::int32_t fehler) {
  // Asked at every attempt, because the owner's situation may have changed during the delay;
  // returning here ends the chain.
  if (art_.aufgeben()) return;
  try {
    art_.versuche(n, fehler);
  } catch (...) {
    if (meldet(n) && art_.meldeFehler) {
      art_.meldeFehler(n, fehlertext(std::current_exception()));
    } else if (meldet(n)) {
      TrelvaniLeitung::Protokoll::ereignis(art_.fehlerEreignis, {{art_.portFeld, std::to_string(art_.port)},
                                                                 {"attempt", std::to_string(n)},
                                                                 {"err", fehlertext(std::current_exception())}});
    }
    // Runs for unlogged failures too: attempt 5 fails silently and still schedules attempt 6.
    plane(n + 1, fehler);
  }
}

}  // namespace TrelvaniWindowsNetz
