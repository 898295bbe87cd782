/*
 * Implements a small registry kept as one JSON document in the machine's durable state. A registry
 * call resolves its handle to a root, a path and the rights asked for at opening, then holds a
 * Zugriff, which locks and loads the document and writes it back at the end if it was marked
 * changed. HKEY_LOCAL_MACHINE is read-only for these calls, while the test driver's functions can
 * write to it. Handles live in a separate table under their own lock. That lock may be taken while
 * a Zugriff is held, but never the other way round.
 */
#include "Win32Ersatz/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

namespace Win32Ersatz {
namespace {

using Json = nlohmann::json;

constexpr const char* kZustand = "registrierung";
constexpr const char* kMaschine = "HKLM";
constexpr const char* kBenutzer = "HKCU";

std::string utf8(const std::wstring& text) {
  // A length of 0 is an error for WideCharToMultiByte, so empty text returns early. Otherwise the
  // first call measures and the second converts.
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string ergebnis(static_cast<size_t>(std::max(n, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), ergebnis.data(), n, nullptr, nullptr);
  return ergebnis;
}

// Key paths: backslash-separated, no empty pieces, compared in lower case.
std::wstring ordnePfad(const std::wstring& pfad) {
  // Drops leading, trailing and doubled separators: "\A\\B\" becomes "A\B". Lookups and parent
  // keys rely on this form.
  std::wstring ergebnis;
  size_t i = 0;
  while (i < pfad.size()) {
    size_t ende = pfad.find(L'\\', i);
    if (ende == std::wstring::npos) ende = pfad.size();
    if (ende > i) {
      if (!ergebnis.empty()) ergebnis += L'\\';
      ergebnis.append(pfad, i, ende - i);
    }
    i = ende + 1;
  }
  return ergebnis;
}

// Makes the lookup key for paths and value names, so "Run" and "RUN" meet in one entry. The
// spelling first given for a key is kept apart in its "name" field.
std::string schluesselwort(const std::wstring& text) {
  std::wstring klein = text;
  for (auto& z : klein) z = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(z)));
  return utf8(klein);
}

// Value data can be any bytes, which a JSON string cannot hold, so it is stored as two digits per
// byte: 0x1F becomes "1f".
std::string hex(const std::vector<BYTE>& daten) {
  static const char* ziffern = "0123456789abcdef";
  std::string ergebnis;
  for (BYTE b : daten) {
    ergebnis += ziffern[b >> 4];
    ergebnis += ziffern[b & 15];
  }
  return ergebnis;
}

// Reverses hex and expects its lower-case digits: "4100" gives the bytes 0x41 and 0x00. A single
// digit left over at the end is dropped.
std::vector<BYTE> bytes(const std::string& text) {
  std::vector<BYTE> ergebnis;
  auto wert = [](char z) { return z <= '9' ? z - '0' : z - 'a' + 10; };
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    ergebnis.push_back(static_cast<BYTE>(wert(text[i]) * 16 + wert(text[i + 1])));
  return ergebnis;
}

// The terminator is part of the data: "US" gives three units, which is 12 bytes where wchar_t has
// 4.
std::vector<BYTE> textbytes(const std::wstring& text) {
  std::vector<BYTE> ergebnis((text.size() + 1) * sizeof(wchar_t));
  std::memcpy(ergebnis.data(), text.c_str(), ergebnis.size());
  return ergebnis;
}

// The whole registry: root -> lower-case key path -> {"name", "values": lower
// name -> {"name", "type", "data"}}.
Json werkszustand() {
  // The state used when none is stored or the stored one is unreadable: two keyboard layouts with
  // their names, and an empty Run key under each root.
  Json r = {{kMaschine, Json::object()}, {kBenutzer, Json::object()}};
  auto schluessel = [&](const char* wurzel, const std::wstring& pfad) -> Json& {
    Json& k = r[wurzel][schluesselwort(pfad)];
    k["name"] = utf8(pfad);
    if (!k.contains("values")) k["values"] = Json::object();
    return k;
  };
  const std::wstring layouts = L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts\\";
  for (auto [klid, name] : {std::pair{L"00000409", L"US"}, std::pair{L"00000407", L"German"}}) {
    Json& k = schluessel(kMaschine, layouts + klid);
    k["values"]["layout text"] = {{"name", "Layout Text"}, {"type", REG_SZ}, {"data", hex(textbytes(name))}};
  }
  schluessel(kMaschine, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  schluessel(kBenutzer, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  return r;
}

std::mutex prozessSchloss;

// Holds the registry for one call: the process lock and a file lock shared
// with the user's other processes; writes back what changed.
class Zugriff {
 public:
  // The process lock comes first and orders the threads; the file lock then orders the processes.
  // Loading after both means each call sees what the previous holder wrote.
  Zugriff() : sperre_(prozessSchloss) {
    const std::string pfad = maschinenordner(Ort::dauerhaft) + "/registrierung.lock";
    fd_ = ::open(pfad.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    if (auto inhalt = liesZustand(kZustand, Ort::dauerhaft)) {
      // Parsing without exceptions gives a discarded value for broken text. The factory state then
      // takes its place in memory and reaches the disk only if this call changes something.
      zustand_ = Json::parse(*inhalt, nullptr, false);
      if (zustand_.is_discarded() || !zustand_.is_object()) zustand_ = werkszustand();
    } else {
      zustand_ = werkszustand();
    }
  }
  ~Zugriff() {
    // Must come before the close, which gives up the file lock; otherwise another process could
    // load the state without this change.
    if (geaendert_) schreibeZustand(kZustand, zustand_.dump(), Ort::dauerhaft);
    if (fd_ >= 0) ::close(fd_);
  }
  Zugriff(const Zugriff&) = delete;
  Zugriff& operator=(const Zugriff&) = delete;

  // Returns a pointer into the loaded document, or null for an unknown key. It is valid only while
  // this object lives, and writing through it has to be followed by geaendert.
  Json* schluessel(const std::string& wurzel, const std::wstring& pfad) {
    Json& w = zustand_[wurzel];
    auto it = w.find(schluesselwort(pfad));
    return it == w.end() ? nullptr : &*it;
  }
  // Creates the key and its parents; true when the key itself is new.
  bool lege(const std::string& wurzel, const std::wstring& pfad) {
    bool neu = false;
    size_t i = 0;
    while (true) {
      size_t ende = pfad.find(L'\\', i);
      // The prefix runs from the start of the path, not from i: "A\B\C" visits "A", "A\B" and
      // "A\B\C". The result therefore speaks of the last one alone.
      std::wstring teil = pfad.substr(0, ende);
      Json& k = zustand_[wurzel][schluesselwort(teil)];
      neu = !k.contains("name");
      if (neu) {
        k["name"] = utf8(teil);
        k["values"] = Json::object();
        geaendert_ = true;
      }
      if (ende == std::wstring::npos) break;
      i = ende + 1;
    }
    return neu;
  }
  bool hatUnterschluessel(const std::string& wurzel, const std::wstring& pfad) {
    // The added separator keeps siblings apart: "run\" matches "run\x" but not "runonce".
    const std::string vorne = schluesselwort(pfad) + "\\";
    for (auto& [name, _] : zustand_[wurzel].items())
      if (name.compare(0, vorne.size(), vorne) == 0) return true;
    return false;
  }
  // Removes this one entry; keys below it would stay behind, so RegDeleteKeyW asks
  // hatUnterschluessel first.
  void entferne(const std::string& wurzel, const std::wstring& pfad) {
    zustand_[wurzel].erase(schluesselwort(pfad));
    geaendert_ = true;
  }
  void geaendert() { geaendert_ = true; }

 private:
  // Released after the destructor's body has run, so other threads wait until the state is
  // written.
  std::lock_guard<std::mutex> sperre_;
  int fd_ = -1;
  Json zustand_;
  bool geaendert_ = false;
};

// What an open key stands for. It holds a path rather than the key itself, so the key can be
// deleted while the handle stays open.
struct Griff {
  std::string wurzel;
  std::wstring pfad;
  REGSAM recht = 0;
};

std::mutex griffSchloss;
std::map<ULONG_PTR, Griff>& griffe() {
  static std::map<ULONG_PTR, Griff> tabelle;
  return tabelle;
}
ULONG_PTR naechsterGriff = 0x1000;

// Root or open key -> (root, full path, rights).
std::optional<Griff> aufloesen(HKEY key) {
  // The two roots are not in the handle table and have an empty path. Other handles come back as a
  // copy, so the table's lock is free again before a caller starts a Zugriff.
  if (key == HKEY_LOCAL_MACHINE) return Griff{kMaschine, L"", KEY_READ};
  if (key == HKEY_CURRENT_USER) return Griff{kBenutzer, L"", KEY_ALL_ACCESS};
  std::lock_guard<std::mutex> sperre(griffSchloss);
  auto it = griffe().find(reinterpret_cast<ULONG_PTR>(key));
  if (it == griffe().end()) return std::nullopt;
  return it->second;
}

// Joins a handle's path with a subkey: "Software" and "\X\" give "Software\X". A null or empty
// subkey means the handle's own key, and from a root the result can be empty.
std::wstring verbinde(const std::wstring& basis, LPCWSTR unter) {
  std::wstring rest = unter ? ordnePfad(unter) : std::wstring();
  if (basis.empty()) return rest;
  if (rest.empty()) return basis;
  return basis + L"\\" + rest;
}

HKEY neuerGriff(Griff griff) {
  std::lock_guard<std::mutex> sperre(griffSchloss);
  // Values only count up and are not reused, so a closed handle is reported as invalid instead of
  // reaching a key opened later.
  ULONG_PTR wert = naechsterGriff++;
  griffe()[wert] = std::move(griff);
  return reinterpret_cast<HKEY>(wert);
}

bool schreibrecht(REGSAM recht) { return (recht & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0; }

std::optional<LSTATUS> fehlerFuer(const char* aufruf) {
  if (auto f = injizierterFehler(aufruf)) return static_cast<LSTATUS>(*f);
  return std::nullopt;
}

// A null name means the value with the empty name. A null key is passed through, so callers can
// hand in the result of schluessel unchecked.
Json* wertVon(Json* schluessel, LPCWSTR name) {
  if (!schluessel) return nullptr;
  auto& werte = (*schluessel)["values"];
  auto it = werte.find(schluesselwort(name ? name : L""));
  return it == werte.end() ? nullptr : &*it;
}

// A type not listed gives 0, which matches no flag, so RegGetValueW refuses it even when the
// caller accepts any type.
DWORD rrfFuer(DWORD typ) {
  switch (typ) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
  }
}

bool istText(DWORD typ) { return typ == REG_SZ || typ == REG_EXPAND_SZ || typ == REG_MULTI_SZ; }

// Hands data out by the registry's size convention. Without a target only the size is reported;
// with too small a buffer nothing is copied and the needed size is set: 12 bytes of data and a
// size of 8 give ERROR_MORE_DATA and 12.
LSTATUS liefere(std::vector<BYTE> daten, DWORD typ, LPDWORD typAus, PVOID ziel, LPDWORD groesse) {
  if (typAus) *typAus = typ;
  if (!groesse) return ziel ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  if (!ziel) {
    *groesse = static_cast<DWORD>(daten.size());
    return ERROR_SUCCESS;
  }
  if (*groesse < daten.size()) {
    *groesse = static_cast<DWORD>(daten.size());
    return ERROR_MORE_DATA;
  }
  if (!daten.empty()) std::memcpy(ziel, daten.data(), daten.size());
  *groesse = static_cast<DWORD>(daten.size());
  return ERROR_SUCCESS;
}

}  // namespace

namespace Steuerung {

// For the test driver: creates missing keys and overwrites the value. No rights are checked, so
// this also fills HKLM.
void setzeRegistrierwert(const std::string& wurzel, const std::wstring& schluessel, const std::wstring& name,
                         const std::wstring& text) {
  Zugriff s;
  const std::wstring pfad = ordnePfad(schluessel);
  s.lege(wurzel, pfad);
  (*s.schluessel(wurzel, pfad))["values"][schluesselwort(name)] = {
      {"name", utf8(name)}, {"type", REG_SZ}, {"data", hex(textbytes(text))}};
  s.geaendert();
}

std::optional<std::wstring> registrierwert(const std::string& wurzel, const std::wstring& schluessel,
                                           const std::wstring& name) {
  Zugriff s;
  Json* wert = wertVon(s.schluessel(wurzel, ordnePfad(schluessel)), name.c_str());
  // Values of other types count as absent here.
  if (!wert || !istText((*wert)["type"].get<DWORD>())) return std::nullopt;
  auto daten = bytes((*wert)["data"].get<std::string>());
  std::wstring text(daten.size() / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), daten.data(), text.size() * sizeof(wchar_t));
  // Cuts at the first terminator, so a string list yields its first string.
  text.resize(std::wcslen(text.c_str()));
  return text;
}

bool registrierschluesselDa(const std::string& wurzel, const std::wstring& schluessel) {
  Zugriff s;
  return s.schluessel(wurzel, ordnePfad(schluessel)) != nullptr;
}

void registrierungAufWerkszustand() { schreibeZustand(kZustand, werkszustand().dump(), Ort::dauerhaft); }

}  // namespace Steuerung
}  // namespace Win32Ersatz

using namespace Win32Ersatz;

LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (auto f = fehlerFuer("RegOpenKeyExW")) return *f;
  auto basis = aufloesen(root);
  if (!basis) return ERROR_INVALID_HANDLE;
  // Decided before the lookup, so asking to write under HKLM is denied even if the key does not
  // exist.
  if (basis->wurzel == kMaschine && schreibrecht(access)) return ERROR_ACCESS_DENIED;
  const std::wstring pfad = verbinde(basis->pfad, subKey);
  Zugriff s;
  // An empty path is the root itself, which has no entry of its own and can always be opened.
  if (!pfad.empty() && !s.schluessel(basis->wurzel, pfad)) return ERROR_FILE_NOT_FOUND;
  *result = neuerGriff({basis->wurzel, pfad, access});
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, const LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (auto f = fehlerFuer("RegCreateKeyExW")) return *f;
  auto basis = aufloesen(root);
  if (!basis) return ERROR_INVALID_HANDLE;
  // Refused whatever access is asked for, even if the key exists, because this call could create
  // it.
  if (basis->wurzel == kMaschine) return ERROR_ACCESS_DENIED;
  const std::wstring pfad = verbinde(basis->pfad, subKey);
  if (pfad.empty()) return ERROR_BADKEY;
  Zugriff s;
  // Parents created on the way do not count: the disposition tells whether the last key of the
  // path is new.
  bool neu = s.lege(basis->wurzel, pfad);
  if (disposition) *disposition = neu ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = neuerGriff({basis->wurzel, pfad, access});
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  // The roots were never entered in the table, so closing them succeeds without effect.
  if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> sperre(griffSchloss);
  return griffe().erase(reinterpret_cast<ULONG_PTR>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (auto f = fehlerFuer("RegSetValueExW")) return *f;
  auto griff = aufloesen(key);
  if (!griff) return ERROR_INVALID_HANDLE;
  // The rights are those asked for when the key was opened; a handle opened for reading cannot
  // write.
  if (griff->wurzel == kMaschine || !(griff->recht & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (size > 0 && !data) return ERROR_INVALID_PARAMETER;
  Zugriff s;
  // The path is looked up again because the key may have been deleted since it was opened. A root
  // handle has no entry to hold values and gives the same error.
  Json* schluessel = griff->pfad.empty() ? nullptr : s.schluessel(griff->wurzel, griff->pfad);
  if (!schluessel) return ERROR_KEY_DELETED;
  // With size 0 the data pointer may be null; the range is then empty and an empty value is
  // stored.
  std::vector<BYTE> daten(data, data + size);
  const std::wstring wertname = name ? name : L"";
  (*schluessel)["values"][schluesselwort(wertname)] = {
      {"name", utf8(wertname)}, {"type", type}, {"data", hex(daten)}};
  s.geaendert();
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (auto f = fehlerFuer("RegQueryValueExW")) return *f;
  auto griff = aufloesen(key);
  if (!griff) return ERROR_INVALID_HANDLE;
  Zugriff s;
  Json* wert = wertVon(s.schluessel(griff->wurzel, griff->pfad), name);
  if (!wert) return ERROR_FILE_NOT_FOUND;
  // Data goes out as stored, so a string saved without a terminator comes back without one;
  // RegGetValueW adds it.
  return liefere(bytes((*wert)["data"].get<std::string>()), (*wert)["type"].get<DWORD>(), type, data, size);
}

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type, PVOID data, LPDWORD size) {
  if (auto f = fehlerFuer("RegGetValueW")) return *f;
  // At least one accepted type has to be named, otherwise no value could match.
  if ((flags & RRF_RT_ANY) == 0) return ERROR_INVALID_PARAMETER;
  auto basis = aufloesen(key);
  if (!basis) return ERROR_INVALID_HANDLE;
  Zugriff s;
  Json* schluessel = s.schluessel(basis->wurzel, verbinde(basis->pfad, subKey));
  if (!schluessel) return ERROR_FILE_NOT_FOUND;
  Json* wert = wertVon(schluessel, value);
  if (!wert) return ERROR_FILE_NOT_FOUND;
  const DWORD typ = (*wert)["type"].get<DWORD>();
  if ((rrfFuer(typ) & flags) == 0) return ERROR_UNSUPPORTED_TYPE;
  auto daten = bytes((*wert)["data"].get<std::string>());
  if (istText(typ)) {
    // Whole units, ending in a terminator (two for a string list).
    daten.resize(daten.size() / sizeof(wchar_t) * sizeof(wchar_t));
    const size_t noetig = typ == REG_MULTI_SZ ? 2 : 1;
    size_t nullen = 0;
    // Counts terminators back from the end and stops at the first other unit or once enough are
    // found.
    for (size_t i = daten.size(); i >= sizeof(wchar_t) && nullen < noetig; i -= sizeof(wchar_t)) {
      wchar_t z;
      std::memcpy(&z, &daten[i - sizeof(wchar_t)], sizeof z);
      if (z != 0) break;
      ++nullen;
    }
    // Adds just what is missing: a string list ending in one terminator gets one more, a plain
    // string with one gets none. The size reported below includes the added units.
    daten.insert(daten.end(), (noetig - nullen) * sizeof(wchar_t), BYTE{0});
  }
  return liefere(std::move(daten), typ, type, data, size);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  if (auto f = fehlerFuer("RegDeleteValueW")) return *f;
  auto griff = aufloesen(key);
  if (!griff) return ERROR_INVALID_HANDLE;
  if (griff->wurzel == kMaschine || !(griff->recht & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Zugriff s;
  Json* schluessel = griff->pfad.empty() ? nullptr : s.schluessel(griff->wurzel, griff->pfad);
  if (!schluessel) return ERROR_KEY_DELETED;
  // Erasing gives the number removed; 0 means there was no such value, and the state is not marked
  // changed.
  if (!(*schluessel)["values"].erase(schluesselwort(name ? name : L""))) return ERROR_FILE_NOT_FOUND;
  s.geaendert();
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (auto f = fehlerFuer("RegDeleteKeyW")) return *f;
  auto basis = aufloesen(key);
  if (!basis) return ERROR_INVALID_HANDLE;
  if (basis->wurzel == kMaschine) return ERROR_ACCESS_DENIED;
  const std::wstring pfad = verbinde(basis->pfad, subKey);
  // An empty path would mean the root itself, which cannot be deleted.
  if (pfad.empty()) return ERROR_ACCESS_DENIED;
  Zugriff s;
  if (!s.schluessel(basis->wurzel, pfad)) return ERROR_FILE_NOT_FOUND;
  // Keys go one at a time, so a tree has to be deleted from its deepest keys upwards.
  if (s.hatUnterschluessel(basis->wurzel, pfad)) return ERROR_ACCESS_DENIED;
  s.entferne(basis->wurzel, pfad);
  return ERROR_SUCCESS;
}
