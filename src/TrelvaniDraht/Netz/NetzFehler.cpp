/*
 * Joins a caller's text with the words for a Winsock code; an explicit 0 leaves the text bare.
 */
#include "TrelvaniDraht/Netz/NetzFehler.h"

#include <Win32.h>

#include "TrelvaniDraht/Netz/Fehlerwort.h"

namespace TrelvaniDraht {

NetzFehler::NetzFehler(const std::string& text, std::optional<std::int32_t> errnoWert)
    : code(errnoWert ? *errnoWert : WSAGetLastError()) {
  description = code == 0 ? text : text + ": " + Fehlerwort::angabe(code);
}

}  // namespace TrelvaniDraht
