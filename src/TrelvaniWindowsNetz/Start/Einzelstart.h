#pragma once
// One client per sign-in in product mode, through two named mutexes: one
// for the machine, one for the Windows session.
#include <string>

namespace TrelvaniWindowsNetz {

class Einzelstart {
 public:
  enum class Lage { frei, gleicheSitzung, andereSitzung };
  // "frei", "same-session", "other-session" (the log's words).
  static std::string text(Lage lage);

  static constexpr const wchar_t* global = L"Global\\Trelvani.Client";
  static constexpr const wchar_t* lokal = L"Local\\Trelvani.Client";

  // Creates or opens both names. When the machine-wide one already existed,
  // closes this process's handles again and says in which session the other
  // client runs; otherwise keeps the handles until the process ends. A name
  // that cannot be created counts as absent.
  static Lage sichere();
  // Asks Windows to restart the program with this command line after an
  // update (not after a crash, a hang or a reboot); true when accepted.
  static bool meldeNeustartNachUpdate(const std::string& befehlszeile);
};

}  // namespace TrelvaniWindowsNetz
