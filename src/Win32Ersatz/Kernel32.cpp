/*
 * Implements a set of kernel32 calls on Linux system calls and libc. Text passes through two
 * private converters, naechsterSkalar for reading UTF-8 and haengeUtf8An for writing it; a wide
 * character here holds a whole code point, so decoding produces no surrogate pairs. The last error
 * lives in a per-thread variable, which successful queries and conversions leave as it was. The
 * clocks share uhrNs and differ in the clock asked and the unit. The SRW lock sleeps in the kernel
 * only under contention.
 */
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Energie.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <pthread.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Win32Ersatz/Maschine.h"

namespace {

thread_local DWORD letzterFehler = 0;

// --- UTF-8 <-> code points ---------------------------------------------------

// Decodes one scalar at `i`; returns -1 for an invalid sequence (one byte is
// then consumed).
long naechsterSkalar(const unsigned char* s, size_t n, size_t& i) {
  unsigned char b = s[i];
  if (b < 0x80) { ++i; return b; }
  // The lead byte fixes the length, and 0x7F >> laenge masks off its marker bits. For E2 82 AC the
  // length is 3 and wert goes from 0xE2 & 0x0F = 2 to 0x82 to 0x20AC.
  int laenge = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (laenge == 0 || i + laenge > n) { ++i; return -1; }
  long wert = b & (0x7F >> laenge);
  for (int k = 1; k < laenge; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) { ++i; return -1; }
    wert = (wert << 6) | (s[i + k] & 0x3F);
  }
  static const long kleinste[] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects values that a shorter sequence could hold, such as C0 80 for 0, along with surrogates
  // and anything above 0x10FFFF. Only the first byte is consumed, so decoding resumes at the
  // second.
  if (wert < kleinste[laenge] || wert > 0x10FFFF || (wert >= 0xD800 && wert <= 0xDFFF)) { ++i; return -1; }
  i += laenge;
  return wert;
}

// Splits the code point into six-bit groups: 0xE9 becomes C3 A9. Nothing is checked here;
// WideCharToMultiByte replaces or rejects invalid values before it calls this.
void haengeUtf8An(std::string& ziel, unsigned long cp) {
  if (cp < 0x80) {
    ziel += static_cast<char>(cp);
  } else if (cp < 0x800) {
    ziel += static_cast<char>(0xC0 | (cp >> 6));
    ziel += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    ziel += static_cast<char>(0xE0 | (cp >> 12));
    ziel += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    ziel += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    ziel += static_cast<char>(0xF0 | (cp >> 18));
    ziel += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    ziel += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    ziel += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::wstring breit(const std::string& text) {
  std::wstring ergebnis;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    long cp = naechsterSkalar(s, text.size(), i);
    ergebnis += static_cast<wchar_t>(cp < 0 ? 0xFFFD : cp);
  }
  return ergebnis;
}

std::string schmal(const wchar_t* text) {
  std::string ergebnis;
  for (; *text; ++text) haengeUtf8An(ergebnis, static_cast<unsigned long>(*text));
  return ergebnis;
}

// Copies `wert` into a caller's buffer with the usual Windows length protocol.
DWORD liefereText(const std::wstring& wert, LPWSTR puffer, DWORD groesse) {
  // The caller tells the cases apart by comparing the result with groesse: for "abc" a size of 3
  // gives 4, the room needed with terminator, and a size of 4 copies the text and gives 3.
  if (puffer == nullptr || groesse <= wert.size()) return static_cast<DWORD>(wert.size() + 1);
  std::memcpy(puffer, wert.c_str(), (wert.size() + 1) * sizeof(wchar_t));
  return static_cast<DWORD>(wert.size());
}

uint64_t uhrNs(clockid_t uhr) {
  timespec ts{};
  clock_gettime(uhr, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::string dnsName() {
  if (auto gesetzt = Win32Ersatz::liesZustand("computername", Win32Ersatz::Ort::dauerhaft); gesetzt && !gesetzt->empty()) return *gesetzt;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return std::string(name, strcspn(name, "."));
}

}  // namespace

DWORD GetLastError(void) { return letzterFehler; }
void SetLastError(DWORD code) { letzterFehler = code; }

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  const std::string schluessel = schmal(name);
  const char* wert = std::getenv(schluessel.c_str());
  if (wert == nullptr && schluessel == "USERPROFILE") wert = std::getenv("HOME");
  if (wert == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // An empty value also returns 0 when the buffer has room, but without touching the last error,
  // so telling it from a missing variable takes a SetLastError(0) beforehand.
  return liefereText(breit(wert), buffer, size);
}

DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
DWORD GetCurrentThreadId(void) { return static_cast<DWORD>(syscall(SYS_gettid)); }

BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT format, LPWSTR buffer, LPDWORD size) {
  if (size == nullptr || format >= ComputerNameMax) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (auto fehler = Win32Ersatz::injizierterFehler("GetComputerNameExW")) {
    SetLastError(static_cast<DWORD>(*fehler));
    return FALSE;
  }
  std::string name = dnsName();
  switch (format) {
    case ComputerNameNetBIOS:
    case ComputerNamePhysicalNetBIOS:
      name = name.substr(0, 15);
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    case ComputerNameDnsDomain:
    case ComputerNamePhysicalDnsDomain:
      name.clear();
      break;
    default:
      break;
  }
  const std::wstring wert = breit(name);
  if (buffer == nullptr || *size <= wert.size()) {
    *size = static_cast<DWORD>(wert.size() + 1);
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  std::memcpy(buffer, wert.c_str(), (wert.size() + 1) * sizeof(wchar_t));
  *size = static_cast<DWORD>(wert.size());
  return TRUE;
}

// CLOCK_MONOTONIC stops while the machine is suspended, as the unbiased
// interrupt time does; CLOCK_BOOTTIME keeps counting, as the tick count does.
BOOL QueryUnbiasedInterruptTime(PULONGLONG time) {
  if (time == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *time = uhrNs(CLOCK_MONOTONIC) / 100;
  return TRUE;
}
void QueryUnbiasedInterruptTimePrecise(PULONGLONG time) { *time = uhrNs(CLOCK_MONOTONIC) / 100; }
ULONGLONG GetTickCount64(void) { return uhrNs(CLOCK_BOOTTIME) / 1000000ull + Win32Ersatz::geschlafenMs(); }
// Keeps the low 32 bits, so it wraps to 0 after 2^32 ms, about 49.7 days; differences taken in
// unsigned 32-bit arithmetic stay right across one wrap.
DWORD GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }
void Sleep(DWORD milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps only the
  // rest instead of starting over. 1500 ms begins as 1 s and 500000000 ns.
  while (nanosleep(&ts, &ts) != 0) {
  }
}
BOOL SwitchToThread(void) {
  sched_yield();
  return TRUE;
}

// SRW lock (exclusive use only) as a futex word inside the lock's pointer:
// 0 free, 1 held, 2 held with waiters.
namespace {
// Only the first four bytes of the pointer are used, as a futex word is 32 bits wide; a null
// pointer therefore reads as 0, free.
uint32_t* wort(PSRWLOCK lock) { return reinterpret_cast<uint32_t*>(&lock->Ptr); }
}  // namespace

void InitializeSRWLock(PSRWLOCK lock) { lock->Ptr = nullptr; }

BOOL TryAcquireSRWLockExclusive(PSRWLOCK lock) {
  uint32_t frei = 0;
  return __atomic_compare_exchange_n(wort(lock), &frei, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED) ? TRUE
                                                                                                       : FALSE;
}

void AcquireSRWLockExclusive(PSRWLOCK lock) {
  uint32_t* w = wort(lock);
  uint32_t c = 0;
  if (__atomic_compare_exchange_n(w, &c, 1u, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) return;
  // Writing 2 announces a waiter. If the old value was 0, the lock was freed in between and is now
  // ours, marked 2; at worst that costs one needless wake on release.
  if (c != 2) c = __atomic_exchange_n(w, 2u, __ATOMIC_ACQUIRE);
  while (c != 0) {
    // The kernel sleeps only if the word is still 2, so a release just before the call is not
    // missed. Afterwards the lock is again taken with 2, because other threads may still be asleep
    // and 1 would leave them without a wake-up.
    syscall(SYS_futex, w, FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
    c = __atomic_exchange_n(w, 2u, __ATOMIC_ACQUIRE);
  }
}

void ReleaseSRWLockExclusive(PSRWLOCK lock) {
  uint32_t* w = wort(lock);
  // The exchange frees the lock before the wake, so the woken thread can take it. The system call
  // is skipped when the word was 1, as then nobody is marked as waiting.
  if (__atomic_exchange_n(w, 0u, __ATOMIC_RELEASE) == 2) syscall(SYS_futex, w, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                        int targetLength) {
  if (codePage != CP_UTF8 || source == nullptr || sourceLength == 0 || targetLength < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = sourceLength < 0 ? std::strlen(source) + 1 : static_cast<size_t>(sourceLength);
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  std::wstring ergebnis;
  for (size_t i = 0; i < n;) {
    long cp = naechsterSkalar(s, n, i);
    if (cp < 0) {
      if (flags & MB_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = 0xFFFD;
    }
    ergebnis += static_cast<wchar_t>(cp);
  }
  // A length of 0 asks for the room needed. The text is converted in full beforehand, so a call
  // that fails has written nothing to target.
  if (targetLength == 0) return static_cast<int>(ergebnis.size());
  if (static_cast<size_t>(targetLength) < ergebnis.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, ergebnis.data(), ergebnis.size() * sizeof(wchar_t));
  return static_cast<int>(ergebnis.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target,
                        int targetLength, LPCSTR, BOOL* usedDefaultChar) {
  if (codePage != CP_UTF8 || source == nullptr || sourceLength == 0 || targetLength < 0 ||
      usedDefaultChar != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = sourceLength < 0 ? std::wcslen(source) + 1 : static_cast<size_t>(sourceLength);
  std::string ergebnis;
  for (size_t i = 0; i < n; ++i) {
    // wchar_t may be signed; a negative value becomes a huge unsigned one here and is caught by
    // the range check.
    auto cp = static_cast<unsigned long>(source[i]);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = 0xFFFD;
    }
    haengeUtf8An(ergebnis, cp);
  }
  if (targetLength == 0) return static_cast<int>(ergebnis.size());
  if (static_cast<size_t>(targetLength) < ergebnis.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, ergebnis.data(), ergebnis.size());
  return static_cast<int>(ergebnis.size());
}

// A fixed pseudo handle for the calling thread. SetThreadDescription accepts nothing else, so a
// thread can name only itself.
HANDLE GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

HRESULT SetThreadDescription(HANDLE thread, PCWSTR description) {
  if (thread != GetCurrentThread() || description == nullptr) return E_INVALIDARG;
  const std::string name = schmal(description);
  // Counts UTF-8 bytes, not characters: eight two-byte letters already make 16 and fail.
  if (name.size() > 15) return E_INVALIDARG;
  return pthread_setname_np(pthread_self(), name.c_str()) == 0 ? S_OK : E_INVALIDARG;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (module != nullptr || buffer == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char pfad[4096];
  ssize_t n = readlink("/proc/self/exe", pfad, sizeof pfad - 1);
  if (n <= 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  const std::wstring wert = breit(std::string(pfad, static_cast<size_t>(n)));
  // A path of exactly size characters is too long as well, because the terminator needs a place:
  // with size 10 it is cut to nine characters and 10 is returned.
  if (wert.size() >= size) {
    std::memcpy(buffer, wert.c_str(), (size - 1) * sizeof(wchar_t));
    buffer[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, wert.c_str(), (wert.size() + 1) * sizeof(wchar_t));
  return static_cast<DWORD>(wert.size());
}
