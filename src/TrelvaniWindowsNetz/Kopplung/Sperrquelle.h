#pragma once
// The local screen's lock state from the name of the input desktop.
#include <optional>
#include <string>

#include "TrelvaniEinrichtungRegeln/Kopplung/Kopplungswache.h"

namespace TrelvaniWindowsNetz::Sperrquelle {

// Any thread.
TrelvaniEinrichtungRegeln::Sperrzustand system();
// "Default" in any case is unlocked, any other name locked, none unknown.
TrelvaniEinrichtungRegeln::Sperrzustand urteile(const std::optional<std::string>& desktop);

}  // namespace TrelvaniWindowsNetz::Sperrquelle
