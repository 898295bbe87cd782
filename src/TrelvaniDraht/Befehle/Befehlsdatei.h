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
// The same checks for a file that appeared in the path while the reader ran:
// ours and owner-only again, but neither created nor emptied (a missing
// file is `fehler`).
Ergebnis uebernimm(const std::string& pfad);

#if !defined(_WIN32)
Ergebnis legeAnPosix(const std::string& pfad, bool leeren = true);
#endif
Ergebnis legeAnWindows(const std::string& pfad, bool leeren = true);

}  // namespace TrelvaniDraht::Befehlsdatei
