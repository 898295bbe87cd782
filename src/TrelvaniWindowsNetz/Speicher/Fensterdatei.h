#pragma once
// The set-up window's settings file "einstellungen.json" in the data folder,
// kept with the same care as the other files there: read with a size cap,
// written beside and renamed into place, and a file whose content does not
// decode set aside under a new name. A file that could not be read, or not
// be set aside, is never written over during this run.
#include <cstddef>
#include <optional>
#include <string>

#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

namespace TrelvaniWindowsNetz::Fensterdatei {

// Why the file in the folder was not used.
struct Unlesbar {
  std::string grund;                    // "read-" + Win32 code, or "content"
  std::optional<std::string> beiseite;  // the set-aside file's name
  bool operator==(const Unlesbar&) const = default;
};

struct Geladen {
  std::optional<TrelvaniWindowsOberflaeche::Clienteinstellungen> werte;  // none: no usable file
  std::optional<Unlesbar> unlesbar;
  // Saves must not replace what is in the file's place.
  bool gesperrt() const { return unlesbar && !unlesbar->beiseite; }
  bool operator==(const Geladen&) const = default;
};

// Reads the file; content that does not decode is set aside at once.
// Nothing is logged here (the log may not be open yet): see `melde`.
Geladen lade(const std::string& ordner);
// Logs "ui.settings.load.fail" for an unusable file.
void melde(const Unlesbar& unlesbar);
// Logs "ui.settings.load.unknown" for each member the read file held that
// this version does not understand (key, what: "value", "null", "member"):
// the first `hoechstens` one by one, the rest as one count ("more").
void melde(const TrelvaniWindowsOberflaeche::Clienteinstellungen& gelesen, std::size_t hoechstens = 16);
// Creates the folder and replaces the file; true when written.
bool sichere(const TrelvaniWindowsOberflaeche::Clienteinstellungen& werte, const std::string& ordner);

}  // namespace TrelvaniWindowsNetz::Fensterdatei
