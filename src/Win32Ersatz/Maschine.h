#pragma once
// The simulated machine behind the stand-in. State shared between processes
// of one user (named objects, registry, configuration) lives in one folder:
// $TRELVANI_ERSATZ_ORDNER, else $XDG_RUNTIME_DIR/trelvani-ersatz, else
// /tmp/trelvani-ersatz-<uid>; created owner-only.
#include <optional>
#include <string>

namespace Win32Ersatz {

std::string maschinenordner();

// A failure a test asked for (Steuerung::scheitere) for the named call, used
// up by this check. A call held by Steuerung::haenge waits here first.
std::optional<unsigned long> injizierterFehler(const char* aufruf);

// The whole content of a small state file of the machine folder, or nothing.
std::optional<std::string> liesZustand(const std::string& name);
// Replaces a state file (temporary file and rename).
bool schreibeZustand(const std::string& name, const std::string& inhalt);

}  // namespace Win32Ersatz
