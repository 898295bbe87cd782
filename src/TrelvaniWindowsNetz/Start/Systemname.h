#pragma once
// This computer's name as Windows reports it.
#include <optional>
#include <string>

#include "TrelvaniWindowsRegeln/Namen/Rechnername.h"

namespace TrelvaniWindowsNetz::Systemname {

// The announced name from the physical DNS host name, else the physical
// NetBIOS name, else "windows-pc".
TrelvaniWindowsRegeln::Rechnername::Meldename lies();
// The physical DNS host name, trimmed; nothing when empty or unreadable.
std::optional<std::string> dnsHostname();

}  // namespace TrelvaniWindowsNetz::Systemname
