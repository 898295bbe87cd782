#pragma once
// The simulated machine behind the stand-in. State shared between processes
// of one user lives in two folders, both created owner-only:
// - what a Windows machine keeps across a restart (the data-protection key,
//   the registry, the computer name) in the persistent folder:
//   $XDG_STATE_HOME/trelvani-ersatz, else ~/.local/state/trelvani-ersatz;
// - what ends with the session (named objects, windows of running
//   processes, clipboard, desktops, the test driver's records) in the
//   runtime folder: $XDG_RUNTIME_DIR/trelvani-ersatz, else
//   /tmp/trelvani-ersatz-<uid>.
// $TRELVANI_ERSATZ_ORDNER, when set, is both (tests give each run its own).
// A persistent folder made anew takes over the persistent files an older
// build left in the runtime folder, so a key still there is not lost.
#include <optional>
#include <string>

namespace Win32Ersatz {

enum class Ort { laufzeit, dauerhaft };

std::string maschinenordner(Ort ort = Ort::laufzeit);

// A failure a test asked for (Steuerung::scheitere) for the named call, used
// up by this check. A call held by Steuerung::haenge waits here first.
std::optional<unsigned long> injizierterFehler(const char* aufruf);

// The whole content of a small state file of the machine folder, or nothing.
std::optional<std::string> liesZustand(const std::string& name, Ort ort = Ort::laufzeit);
// Replaces a state file (temporary file and rename).
bool schreibeZustand(const std::string& name, const std::string& inhalt, Ort ort = Ort::laufzeit);

}  // namespace Win32Ersatz
