#pragma once
// The addresses that trusted hosts have come from, kept across restarts in
// "vertrauen-adressen.json" beside the trust list, so that the kept
// handshake slots are open to them from the first second of a run. The file
// is
//   {"version":1,"adressen":["192.0.2.7","fe80::1%eth0", ...],
//    "pins":{"192.0.2.7":["<64 hex digits>", ...], ...}}
// with the addresses newest first, at most `grenze` of them, and for each
// the pins of the hosts that came from it (newest first), so that a removed
// host's addresses go with its pin. A client that knows only "adressen"
// still reads every address and, when it writes the file, drops the pins; an
// address without pins is read as earned by a pin not known (see
// Handschlagregel::vergiss). The file is written beside the target, flushed
// and renamed, and set aside ("vertrauen-adressen.unlesbar-<time>.json") when
// it cannot be decoded, damaged pins included; one of a newer version is
// read as far as it reads and never written. It is only a hint for
// admission: a lost file costs nothing but the kept slots of the next start.
// Nothing is logged or thrown here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Security/Crypto.h"
#include "TrelvaniLeitung/Transport/Handschlagregel.h"

namespace TrelvaniWindowsNetz::Adressablage {

inline constexpr const char* dateiname = "vertrauen-adressen.json";
inline constexpr std::size_t grenze = 64;
inline constexpr std::uint64_t version = 1;

using Eintrag = TrelvaniLeitung::Handschlagregel::Bewaehrt;

// The file's content for these entries (the first `grenze` of them).
std::string kodiere(const std::vector<Eintrag>& eintraege);

struct Inhalt {
  std::uint64_t version = Adressablage::version;
  std::vector<Eintrag> eintraege;  // newest first
  bool operator==(const Inhalt&) const = default;
};
// A file's content, without entries that are no IP address, beyond
// `grenze`, or doubled (pins in lower case, each once); nothing when the
// content is no such file, or when "pins" is there but no object of arrays
// of pins of 64 hex digits. A newer version's content is read as far as it
// has the fields this one knows, its pins that are no pin skipped.
std::optional<Inhalt> dekodiere(Trelvani::Crypto::ByteView inhalt);

struct Geladen {
  std::vector<Eintrag> eintraege;  // newest first
  // "ok", "missing", "newer" (a newer version's file, read as far as it
  // reads and kept as it is), "set-aside" (undecodable, moved away), "kept"
  // (undecodable and could not be moved) or "read-<Win32 code>".
  std::string zustand;
  bool schreibbar = true;  // false: the file on disk must stay as it is
  std::optional<std::string> beiseite;  // the set-aside file's name
};
Geladen lade(const std::string& ordner);
// True when the file now holds these entries.
bool speichere(const std::string& ordner, const std::vector<Eintrag>& eintraege);

}  // namespace TrelvaniWindowsNetz::Adressablage
