#pragma once
// Makes the command file ready for reading: created empty and owner-only, or,
// when it exists already, emptied and made owner-only again, but only if it
// is a plain file of the current user. A symbolic link is never followed.
//
// Two ways to do it: on POSIX systems with the file's mode bits and owner
// uid; on Windows with a security descriptor whose DACL grants the current
// user alone (protected from the folder's inherited entries) and the file's
// owner SID. `legeAn` takes the platform's way; the Windows way also runs on
// Linux against the stand-in, for tests.
#include <cstddef>
#include <cstdint>
#include <string>

namespace TrelvaniDraht::Befehlsdatei {

enum class Ergebnis {
  bereit,      // created, or ours and emptied; owner-only now
  verweis,     // a symbolic link (or other reparse point): refused
  keineDatei,  // a folder, pipe or device: refused
  fremd,       // belongs to another user: refused, left untouched
  fehler,      // could not be created or prepared
};

Ergebnis legeAn(const std::string& pfad);

// `leeren` false: the same checks, but a missing file is `fehler` and an
// existing one is not emptied.
#if !defined(_WIN32)
Ergebnis legeAnPosix(const std::string& pfad, bool leeren = true);
#endif
Ergebnis legeAnWindows(const std::string& pfad, bool leeren = true);

// The file at the path, opened for reading without following a link and
// checked on the open handle, so that what is read is what was checked: a
// plain file of the current user. Opened anew for each look.
class Blick {
 public:
  enum class Lage {
    datei,        // ours, plain, open for reading
    fehlt,        // nothing at the path
    verweis,      // a symbolic link (or other reparse point)
    keineDatei,   // a folder, pipe, socket or device
    fremd,        // another user's file
    nichtLesbar,  // there, but it could not be opened or examined
  };

  explicit Blick(const std::string& pfad);
  ~Blick();
  Blick(const Blick&) = delete;
  Blick& operator=(const Blick&) = delete;

  Lage lage() const { return lage_; }
  // For `datei`: the size, and what tells this file from another one put
  // at the same path (device and inode, or volume and file index).
  std::uint64_t groesse() const { return groesse_; }
  // Up to `n` bytes from offset `ab`; 0 at the end, -1 on failure.
  long long lies(std::uint64_t ab, void* ziel, std::size_t n);
  // Makes the file owner-only again, on the handle (false on failure).
  bool nurEigen();

  struct Kennung {
    std::uint64_t geraet = 0, nummer = 0;
    bool operator==(const Kennung&) const = default;
  };
  Kennung kennung() const { return kennung_; }

 private:
  Lage lage_ = Lage::nichtLesbar;
  std::uint64_t groesse_ = 0;
  Kennung kennung_;
  bool offenFuerAlle_ = false;  // others may read or write it
  std::intptr_t griff_ = -1;
};

}  // namespace TrelvaniDraht::Befehlsdatei
