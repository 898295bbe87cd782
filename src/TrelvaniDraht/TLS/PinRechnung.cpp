/*
 * Connects the TLS C module to the core's pin calculation and to the pin decision held by each
 * connection, using plain C callbacks.
 */
#include "TrelvaniDraht/TLS/PinRechnung.h"

#include <cstring>

#include "CTRTLS/CTRTLS.h"
#include "Trelvani/Security/SPKIPinning.h"
#include "TrelvaniDraht/TLS/TLSVerbindung.h"

namespace TrelvaniDraht::PinRechnung {

bool eingerichtet() {
  static const bool fertig = [] {
    // Runs once: a function-local static is initialised a single time, even with several threads
    // calling.
    trtls_setze_pin_rechner(&kernPinRechner);
    return true;
  }();
  return fertig;
}

extern "C" int kernPinRechner(const std::uint8_t* der, std::uint64_t laenge, std::uint8_t* pin) {
  if (der == nullptr || pin == nullptr || laenge < 1) return -1;
  const auto ergebnis = Trelvani::SPKIPinning::spkiSHA256({der, static_cast<std::size_t>(laenge)});
  // The caller's pin buffer must hold 32 bytes; it stays untouched on failure.
  if (!ergebnis || ergebnis->size() != 32) return -1;
  std::memcpy(pin, ergebnis->data(), 32);
  return 0;
}

extern "C" int pinRueckruf(const std::uint8_t* pin, void* benutzer) {
  if (pin == nullptr || benutzer == nullptr) return 0;
  const auto* verbindung = static_cast<const TLSVerbindung*>(benutzer);
  // Without a decider the answer is 0, the same as a refusal.
  return verbindung->entscheider && verbindung->entscheider({pin, 32}) ? 1 : 0;
}

}  // namespace TrelvaniDraht::PinRechnung
