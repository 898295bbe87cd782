#pragma once
// The addresses that trusted hosts have come from, kept across restarts in
// "vertrauen-adressen.json" beside the trust list, so that the kept
// handshake slots are open to them from the first second of a run. The file
// is {"version":1,"adressen":["192.0.2.7", ...]}, newest first, at most
// `grenze` addresses; it is written beside the target, flushed and renamed,
// and set aside ("vertrauen-adressen.unlesbar-<time>.json") when it cannot
// be decoded. It is only a hint for admission: a lost file costs nothing
// but the kept slots of the next start. Nothing is logged or thrown here.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Security/Crypto.h"

namespace TrelvaniWindowsNetz::Adressablage {

inline constexpr const char* dateiname = "vertrauen-adressen.json";
inline constexpr std::size_t grenze = 64;

// The file's content for these addresses (the first `grenze` of them).
std::string kodiere(const std::vector<std::string>& adressen);
// The addresses of a file's content, without entries that are no IP
// address and beyond `grenze`; nothing when the content is no such file.
std::optional<std::vector<std::string>> dekodiere(Trelvani::Crypto::ByteView inhalt);

struct Geladen {
  std::vector<std::string> adressen;  // newest first
  // "ok", "missing", "set-aside" (undecodable, moved away), "kept" (undecodable
  // and could not be moved) or "read-<Win32 code>".
  std::string zustand;
  bool schreibbar = true;  // false: the file on disk must stay as it is
};
Geladen lade(const std::string& ordner);
// True when the file now holds these addresses.
bool speichere(const std::string& ordner, const std::vector<std::string>& adressen);

}  // namespace TrelvaniWindowsNetz::Adressablage
