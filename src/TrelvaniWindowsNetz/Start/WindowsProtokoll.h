#pragma once
// What the start-up logs before the client runs: the version label, a
// refused second start, and a failed start.
#include <exception>
#include <optional>
#include <string>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "TrelvaniWindowsNetz/Start/Einzelstart.h"

namespace TrelvaniWindowsNetz::WindowsProtokoll {

// The build label: the source revision read by the build rules.
const std::string& stand();
// Sets the core's version label.
void richteEin();
// Logs "app.start" for a second start and waits for the log to be written;
// `fensterGeholt` only for a start in the same session.
void zweiterStart(Einzelstart::Lage lage, std::optional<bool> fensterGeholt);
// The fields of "app.fail": what, kind, step, code (and type for an error
// of unknown kind).
Trelvani::Fields startfehlerFelder(const std::exception_ptr& fehler);
// The error's text for people.
std::string beschreibung(const std::exception_ptr& fehler);
// Logs "app.fail" and waits for the log to be written.
void startGescheitert(const std::exception_ptr& fehler);

}  // namespace TrelvaniWindowsNetz::WindowsProtokoll
