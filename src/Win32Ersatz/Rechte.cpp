/*
 * Models process and token handles whose integrity level and UI access come from a state file the
 * test driver writes. OpenProcess and OpenProcessToken only record which process a handle stands
 * for; GetTokenInformation turns the token back into a process id and reads that process's rights
 * at that moment. A change by the driver therefore shows through tokens that are already open.
 * Both handle tables share one lock, which is not recursive and so must be free whenever a new
 * handle is recorded.
 */
#include "Win32Ersatz/Rechte.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "Win32Ersatz/Griffe.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

constexpr const char* rechteDatei = "prozessrechte";

struct Rechte {
  DWORD stufe = SECURITY_MANDATORY_MEDIUM_RID;
  bool uiAccess = false;
  bool zu = false;  // OpenProcess refused
};

// One "process level uiAccess closed" line per process the driver named.
std::map<DWORD, Rechte> alleRechte() {
  std::map<DWORD, Rechte> tabelle;
  if (const auto text = Win32Ersatz::liesZustand(rechteDatei)) {
    std::istringstream zeilen(*text);
    DWORD prozess = 0;
    Rechte r;
    int ui = 0, zu = 0;
    // Reading stops at the first line that does not parse; the entries before it stay. For a
    // process named twice the later line wins.
    while (zeilen >> prozess >> r.stufe >> ui >> zu) {
      r.uiAccess = ui != 0;
      r.zu = zu != 0;
      tabelle[prozess] = r;
    }
  }
  return tabelle;
}

// A process without an entry gets the defaults of the struct: medium level, no UI access, not
// closed.
Rechte rechteVon(DWORD prozess) {
  const auto tabelle = alleRechte();
  const auto it = tabelle.find(prozess);
  return it == tabelle.end() ? Rechte{} : it->second;
}

// Signal 0 delivers nothing and only checks the target. EPERM means the process exists but belongs
// to someone else, so it counts as running.
bool lebt(DWORD prozess) { return ::kill(static_cast<pid_t>(prozess), 0) == 0 || errno == EPERM; }

// Process and token handles of this process, by the process they stand for.
std::mutex schloss;
// Allocated once and never destroyed, so a handle cleaned up while the program is ending still
// finds its table. The same holds for the token table.
std::map<HANDLE, DWORD>& prozesse() {
  static auto* t = new std::map<HANDLE, DWORD>;
  return *t;
}
std::map<HANDLE, DWORD>& tokens() {
  static auto* t = new std::map<HANDLE, DWORD>;
  return *t;
}

// Records a new handle in the given table and hands neuerGriff a function that erases the row
// again. That function needs the handle's value, which exists only after neuerGriff returns, so
// both share it through a pointer filled in afterwards.
HANDLE merke(std::map<HANDLE, DWORD>& (*tabelle)(), DWORD prozess) {
  auto selbst = std::make_shared<HANDLE>(nullptr);
  HANDLE h = Win32Ersatz::neuerGriff([tabelle, selbst] {
    std::lock_guard<std::mutex> sperre(schloss);
    tabelle().erase(*selbst);
  });
  std::lock_guard<std::mutex> sperre(schloss);
  *selbst = h;
  tabelle()[h] = prozess;
  return h;
}

const HANDLE eigenerProzess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

bool gescheitert(const char* aufruf) {
  if (const auto fehler = Win32Ersatz::injizierterFehler(aufruf)) {
    SetLastError(static_cast<DWORD>(*fehler));
    return true;
  }
  return false;
}

// The SID of a mandatory label: revision 1, one sub-authority (the level),
// authority 16.
constexpr DWORD sidLaenge = 12;

}  // namespace

HANDLE GetCurrentProcess(void) { return eigenerProzess; }

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  if (gescheitert("OpenProcess")) return nullptr;
  // Checked before the driver's rights, so a process that has ended gives ERROR_INVALID_PARAMETER
  // even if it is marked closed.
  if (processId == 0 || !lebt(processId)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (rechteVon(processId).zu) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return merke(prozesse, processId);
}

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
  if (gescheitert("OpenProcessToken")) return FALSE;
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD prozess = static_cast<DWORD>(::getpid());
  // The pseudo handle is in no table and keeps the id from getpid. For other handles the lock
  // covers just this block, because merke below takes it again.
  if (process != eigenerProzess) {
    std::lock_guard<std::mutex> sperre(schloss);
    const auto it = prozesse().find(process);
    if (it == prozesse().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    prozess = it->second;
  }
  *token = merke(tokens, prozess);
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS klasse, LPVOID info, DWORD length,
                         PDWORD returnLength) {
  if (gescheitert("GetTokenInformation")) return FALSE;
  DWORD prozess = 0;
  {
    std::lock_guard<std::mutex> sperre(schloss);
    const auto it = tokens().find(token);
    if (it == tokens().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    prozess = it->second;
  }
  const Rechte r = rechteVon(prozess);
  DWORD noetig = 0;
  if (klasse == TokenIntegrityLevel) {
    // The label and its SID share one buffer. With 8-byte pointers that is 16 + 12 = 28 bytes.
    noetig = static_cast<DWORD>(sizeof(TOKEN_MANDATORY_LABEL)) + sidLaenge;
  } else if (klasse == TokenUIAccess) {
    noetig = sizeof(DWORD);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (returnLength) *returnLength = noetig;
  // The needed size has been reported by now, so a first call with a null buffer can learn how
  // much to allocate.
  if (!info || length < noetig) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (klasse == TokenUIAccess) {
    const DWORD wert = r.uiAccess ? 1 : 0;
    std::memcpy(info, &wert, sizeof wert);
    return TRUE;
  }
  auto* bytes = static_cast<BYTE*>(info);
  // The SID sits directly behind the label, and the label points at it. The pointer holds only
  // while the caller's buffer stays where it is.
  BYTE* sid = bytes + sizeof(TOKEN_MANDATORY_LABEL);
  // The authority fills the last six bytes with the highest first, which puts the 16 at the end.
  const BYTE kopf[8] = {1, 1, 0, 0, 0, 0, 0, 16};
  std::memcpy(sid, kopf, sizeof kopf);
  std::memcpy(sid + 8, &r.stufe, sizeof r.stufe);
  TOKEN_MANDATORY_LABEL label{{sid, SE_GROUP_INTEGRITY}};
  std::memcpy(bytes, &label, sizeof label);
  return TRUE;
}

PUCHAR GetSidSubAuthorityCount(PSID sid) { return static_cast<BYTE*>(sid) + 1; }

PDWORD GetSidSubAuthority(PSID sid, DWORD index) {
  // The sub-authorities start after the 8-byte head and take 4 bytes each; index 0 is the level
  // written by GetTokenInformation.
  return reinterpret_cast<PDWORD>(static_cast<BYTE*>(sid) + 8 + 4 * index);
}

namespace Win32Ersatz::Steuerung {

// Rewrites the whole file from the table just read, so entries of other processes survive and an
// older one for this process is replaced.
void setzeProzessrechte(unsigned long prozess, unsigned long stufe, bool uiAccess, bool zu) {
  auto tabelle = alleRechte();
  tabelle[static_cast<DWORD>(prozess)] = Rechte{static_cast<DWORD>(stufe), uiAccess, zu};
  std::ostringstream aus;
  for (const auto& [p, r] : tabelle) aus << p << ' ' << r.stufe << ' ' << (r.uiAccess ? 1 : 0) << ' ' << (r.zu ? 1 : 0) << '\n';
  schreibeZustand(rechteDatei, aus.str());
}

}  // namespace Win32Ersatz::Steuerung
