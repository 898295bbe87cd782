#pragma once
// Bridges from the TLS C module back into this code: the pin calculator
// (the core's SPKI pinning) and the pin decision of a connection.
#include <cstdint>

namespace TrelvaniDraht::PinRechnung {

// Installs the calculator on first use; always true.
bool eingerichtet();

extern "C" int kernPinRechner(const std::uint8_t* der, std::uint64_t laenge, std::uint8_t* pin);
// `benutzer` is the TLSVerbindung.
extern "C" int pinRueckruf(const std::uint8_t* pin, void* benutzer);

}  // namespace TrelvaniDraht::PinRechnung
