#pragma once
// The start failure of a watch thread (hooks, display watch): the failed step
// and the Windows error or wait code. Text: `was` " fehler=" `code`.
#include <Win32Fehler.h>

namespace TrelvaniWindowsEingabe {

struct Startfehler : Win32Fehler::Fehlschlag<> {
  using Fehlschlag::Fehlschlag;
};

}  // namespace TrelvaniWindowsEingabe
