#pragma once

namespace TrelvaniWindowsRegeln {

// Where the host's Command key goes on Windows: the left Ctrl key (switch
// value "strg") or the left Windows key ("win").
enum class KommandoZiel { strg, windowsTaste };

}  // namespace TrelvaniWindowsRegeln
