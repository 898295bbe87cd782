#pragma once
// Careful file operations in the data folder, over the C module: capped
// reads, writes beside the target that are complete and flushed before a
// rename puts them in place, setting an unreadable file aside under a new
// name, and wiping a small secret file. Paths are "folder\name"; nothing is
// logged or thrown here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Trelvani/Security/Crypto.h"

namespace TrelvaniWindowsNetz::Ablagedatei {

inline constexpr std::size_t groessteDatei = 1048576;

namespace Gelesen {
struct Daten {
  Trelvani::Crypto::Bytes bytes;
  bool operator==(const Daten&) const = default;
};
struct Lesefehler {
  std::uint32_t code;  // Win32 code; ERROR_FILE_TOO_LARGE for a file above the cap
  bool operator==(const Lesefehler&) const = default;
};
struct Fehlt {  // no file, or no folder
  bool operator==(const Fehlt&) const = default;
};
}  // namespace Gelesen
using GelesenWert = std::variant<Gelesen::Daten, Gelesen::Lesefehler, Gelesen::Fehlt>;

struct Getilgt {
  bool weg;             // the file is gone
  bool ueberschrieben;  // its content was overwritten with zeros first
};

// Creates the folder with its missing parents; a folder made here is the
// owner's alone (0700) outside Windows. Failures show in the next write.
void legeOrdnerAn(const std::string& ordner);
// What a start found of an existing data folder's rights. Outside Windows a
// folder that others may read or write (mode bits for group or others) is
// set to 0700 when it is the user's own: in a folder everyone may write,
// anyone could replace the trust list. On Windows the profile's access
// rules apply and nothing is checked.
struct Ordnerrechte {
  enum class Fall {
    eigen,        // the user's alone, or Windows
    fehlt,        // no folder yet: it is made owner-only
    verschaerft,  // was open to others, now 0700
    fremd,        // another user's: left alone
    offen         // the user's, open to others, and the change failed
  };
  Fall fall = Fall::eigen;
  unsigned modus = 0;  // the permission bits as found
  bool operator==(const Ordnerrechte&) const = default;
};
Ordnerrechte sichereOrdnerrechte(const std::string& ordner);
// "own", "missing", "tightened", "foreign", "open".
std::string text(Ordnerrechte::Fall fall);
// The bits as four octal digits, "0755".
std::string modusText(unsigned modus);

// ordner + "\" + name.
std::string pfad(const std::string& ordner, const std::string& name);

GelesenWert lies(const std::string& pfad);
// Win32 code of the rename, 0 on success.
std::uint32_t benenneUm(const std::string& von, const std::string& nach, bool ersetzen);
// True when the file is gone (an absent one counts).
bool loesche(const std::string& pfad);
// Creates the folder if missing, writes `daten` to a new file
// name + ".neu-" + 8 random hex digits beside the target; its path, or none
// (then nothing is left behind).
std::optional<std::string> schreibeDaneben(Trelvani::Crypto::ByteView daten, const std::string& ordner,
                                           const std::string& name);
// True when ordner\name now holds `daten`. Without `ersetzen` an existing
// file stays and the write fails.
bool schreibe(Trelvani::Crypto::ByteView daten, const std::string& ordner, const std::string& name, bool ersetzen);
// Moves ordner\name to its set-aside name (with "-1" .. "-19" when taken),
// never replacing anything; the new file name, or none.
std::optional<std::string> legeBeiseite(const std::string& ordner, const std::string& name,
                                        std::chrono::system_clock::time_point zeit = std::chrono::system_clock::now());
Getilgt tilge(const std::string& pfad);
// Removes what a write cut short left behind: every ordner\name + ".neu-" +
// 8 hex digits. With `tilgen` each is wiped first (it may hold a secret). The
// number removed.
int raeumeAuf(const std::string& ordner, const std::string& name, bool tilgen);

}  // namespace TrelvaniWindowsNetz::Ablagedatei
