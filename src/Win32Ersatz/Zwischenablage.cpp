/*
 * Keeps one clipboard for several processes in text state files. OpenClipboard enters its process
 * as holder and copies the content into offen(); the data calls work on that copy, and
 * CloseClipboard writes it back under a new sequence number if it was changed. A file lock guards
 * the read-and-rewrite steps between processes and a mutex guards the copy between threads; where
 * both are needed the mutex is taken first. Listener windows hear of new sequence numbers through
 * melde, called by the closing thread and by a polling thread.
 */
#include "Win32Ersatz/Zwischenablage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Nachrichten.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An HGLOBAL is a plain pointer to one of these, so the Global functions and SetClipboardData may
// be given only handles that came from here.
struct Block {
  Bytes daten;
};

struct Eintrag {
  UINT nummer;
  Bytes daten;
};

// Both the parsed file and the working copy of an open clipboard. The order of the entries is the
// order in which EnumClipboardFormats reports them.
struct Inhalt {
  DWORD folge = 0;
  std::uint32_t offenBei = 0;  // process id, 0 when closed
  std::vector<Eintrag> eintraege;
};

constexpr const char* inhaltDatei = "zwischenablage";
constexpr const char* namenDatei = "ablageformate";

// Guards the clipboard files between processes.
class Riegel {
 public:
  // Waits until the lock is free. flock belongs to the opened file, not to the process, so a
  // second Riegel in the same process waits as well: nesting two would block forever. Helpers such
  // as registriere therefore rely on their caller's lock.
  Riegel()
      : fd_(::open((Win32Ersatz::maschinenordner() + "/zwischenablage.riegel").c_str(),
                   O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~Riegel() {
    // Closing the descriptor also gives up the lock.
    if (fd_ >= 0) ::close(fd_);
  }
  Riegel(const Riegel&) = delete;
  Riegel& operator=(const Riegel&) = delete;

 private:
  int fd_;
};

// Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it does
// but belongs to another user.
bool lebt(std::uint32_t prozess) { return ::kill(static_cast<pid_t>(prozess), 0) == 0 || errno == EPERM; }

std::string hex(const Bytes& b) {
  static const char* ziffern = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s.push_back(ziffern[c >> 4]);
    s.push_back(ziffern[c & 15]);
  }
  return s;
}

// Reads the digits in pairs, high half first, so "4a01" gives 0x4A, 0x01. A single digit left at
// the end is ignored.
Bytes ausHex(const std::string& s) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return b;
}

// The first line holds the sequence number and the holder, each further line a format number and
// its bytes in hex. No stored state gives an empty, closed clipboard with sequence number 0.
Inhalt lies() {
  Inhalt in;
  const auto text = Win32Ersatz::liesZustand(inhaltDatei);
  if (!text) return in;
  std::istringstream zeilen(*text);
  zeilen >> in.folge >> in.offenBei;
  UINT nummer = 0;
  std::string daten;
  while (zeilen >> nummer >> daten) in.eintraege.push_back({nummer, ausHex(daten == "-" ? "" : daten)});
  return in;
}

void schreibe(const Inhalt& in) {
  std::ostringstream aus;
  aus << in.folge << ' ' << in.offenBei << '\n';
  // Empty data is written as "-", because >> skips white space and would take the next line's
  // number for the missing field.
  for (const auto& e : in.eintraege) aus << e.nummer << ' ' << (e.daten.empty() ? "-" : hex(e.daten)) << '\n';
  Win32Ersatz::schreibeZustand(inhaltDatei, aus.str());
}

// wchar_t has 32 bits on Linux, so one element can hold any code point. The ranges decide the
// length: U+20AC takes three bytes, E2 82 AC.
std::string utf8(std::wstring_view w) {
  std::string s;
  for (const wchar_t c : w) {
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80) {
      s.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (u >> 6)));
      s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (u >> 12)));
      s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (u >> 18)));
      s.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return s;
}

// For comparing only; names are stored as they were registered. The cast is needed because tolower
// is undefined for negative char values.
std::string klein(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Registered names, one "number<TAB>name" per line. Under the Riegel.
std::vector<std::pair<UINT, std::string>> namen() {
  std::vector<std::pair<UINT, std::string>> liste;
  if (const auto text = Win32Ersatz::liesZustand(namenDatei)) {
    std::istringstream zeilen(*text);
    for (std::string z; std::getline(zeilen, z);) {
      const auto tab = z.find('\t');
      if (tab != std::string::npos) liste.emplace_back(static_cast<UINT>(std::stoul(z.substr(0, tab))), z.substr(tab + 1));
    }
  }
  return liste;
}

// The caller must hold the Riegel across the search and the append, or two processes could give
// the same number to different names.
UINT registriere(const std::string& name) {
  auto liste = namen();
  for (const auto& [nummer, n] : liste) {
    if (klein(n) == klein(name)) return nummer;
  }
  // The number follows from the list's length: 0xC000 for the first name, 0xC003 after three. It
  // stays unique only as long as no entry is taken out of the file.
  const UINT neu = static_cast<UINT>(0xC000 + liste.size());
  std::string text = Win32Ersatz::liesZustand(namenDatei).value_or("");
  text += std::to_string(neu) + "\t" + name + "\n";
  Win32Ersatz::schreibeZustand(namenDatei, text);
  return neu;
}

// What this process holds while it has the clipboard open.
struct Offen {
  bool offen = false;
  bool geaendert = false;
  Inhalt inhalt;
  std::vector<Block*> ausgegeben;  // blocks of GetClipboardData, freed at close
};

std::mutex offenSchloss;
// Never destroyed, so it stays usable while static objects are torn down at exit. Access needs
// offenSchloss.
Offen& offen() {
  static Offen* o = new Offen;
  return *o;
}

// The callers ask this first and return at once on true, so an injected failure leaves the
// clipboard and the blocks as they were.
bool fehlerGesetzt(const char* aufruf) {
  if (auto fehler = Win32Ersatz::injizierterFehler(aufruf)) {
    SetLastError(static_cast<DWORD>(*fehler));
    return true;
  }
  return false;
}

// The listener windows of this process and the thread that watches the
// sequence number for them.
struct Lauscher {
  std::mutex sperre;
  std::set<HWND> fenster;
  std::thread faden;
  std::atomic<bool> halt{false};
  DWORD gesehen = 0;  // the sequence number the listeners last heard of
};

// Left undestroyed on purpose: the destructor of a std::thread that is still joinable would end
// the program.
Lauscher& lauscher() {
  static Lauscher* l = new Lauscher;
  return *l;
}

// Comparing and storing gesehen under the lock keeps the two callers from announcing a change
// twice: once a close has reported 8, the next poll finds 8 and posts nothing.
void melde(DWORD folge) {
  auto& l = lauscher();
  std::lock_guard<std::mutex> sperre(l.sperre);
  if (folge == l.gesehen) return;
  l.gesehen = folge;
  for (HWND f : l.fenster) Win32Ersatz::posteLokal(f, WM_CLIPBOARDUPDATE, 0, 0);
}

// Changes by other processes show up here.
void wache() {
  auto& l = lauscher();
  while (!l.halt.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Only the latest number counts, so several changes within one pause lead to one message.
    melde(lies().folge);
  }
}

}  // namespace

// The flags are ignored, and the bytes start as zero whatever they say.
HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
  if (fehlerGesetzt("GlobalAlloc")) return nullptr;
  return new Block{Bytes(bytes)};
}

// The address is the block's own storage and no lock is counted. It stays valid until the block is
// freed or handed to SetClipboardData.
LPVOID GlobalLock(HGLOBAL block) {
  if (!block) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto* b = static_cast<Block*>(block);
  // A block of no bytes still locks to a valid address.
  if (b->daten.empty()) b->daten.reserve(1);
  return b->daten.data();
}

BOOL GlobalUnlock(HGLOBAL) {
  // FALSE together with ERROR_SUCCESS is how Windows reports that the block is now unlocked; only
  // another code would mean failure.
  SetLastError(ERROR_SUCCESS);
  return FALSE;  // no lock left
}

SIZE_T GlobalSize(HGLOBAL block) { return block ? static_cast<Block*>(block)->daten.size() : 0; }

HGLOBAL GlobalFree(HGLOBAL block) {
  // Null is harmless here. A block that SetClipboardData took or GetClipboardData returned must
  // not come here, as the clipboard functions delete those themselves.
  delete static_cast<Block*>(block);
  return nullptr;
}

BOOL OpenClipboard(HWND) {
  if (fehlerGesetzt("OpenClipboard")) return FALSE;
  std::lock_guard<std::mutex> schloss(offenSchloss);
  auto& o = offen();
  Riegel riegel;
  auto in = lies();
  const auto ich = static_cast<std::uint32_t>(::getpid());
  // Refused if this process already has it open, on whatever thread, or if another living process
  // is the holder. A holder that ended without closing does not block: its id no longer passes
  // lebt and is overwritten below.
  if (o.offen || (in.offenBei != 0 && in.offenBei != ich && lebt(in.offenBei))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  in.offenBei = ich;
  schreibe(in);
  o.offen = true;
  o.geaendert = false;
  o.inhalt = in;
  return TRUE;
}

BOOL CloseClipboard(void) {
  std::lock_guard<std::mutex> schloss(offenSchloss);
  auto& o = offen();
  if (!o.offen) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  Riegel riegel;
  // Read again because the file can have changed since opening, for example through
  // fremdeAblageMitWerten. Without a change of our own, that newer content stays and only the
  // holder is cleared; otherwise our entries replace it and the count goes on from the file's
  // number.
  auto in = lies();
  if (o.geaendert) {
    in.eintraege = o.inhalt.eintraege;
    ++in.folge;
  }
  in.offenBei = 0;
  schreibe(in);
  // From here on the handles returned by GetClipboardData, and addresses locked from them, are
  // invalid.
  for (auto* b : o.ausgegeben) delete b;
  // Saved because the next statement resets the flag.
  const bool geaendert = o.geaendert;
  o = Offen{};
  // A change of this process is announced as it closes the clipboard.
  if (geaendert) melde(in.folge);
  return TRUE;
}

BOOL EmptyClipboard(void) {
  if (fehlerGesetzt("EmptyClipboard")) return FALSE;
  std::lock_guard<std::mutex> schloss(offenSchloss);
  auto& o = offen();
  if (!o.offen) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  // Only the working copy is emptied; other processes see the old content until CloseClipboard.
  o.inhalt.eintraege.clear();
  o.geaendert = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (fehlerGesetzt("SetClipboardData")) return nullptr;
  std::lock_guard<std::mutex> schloss(offenSchloss);
  auto& o = offen();
  if (!o.offen) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* b = static_cast<Block*>(data);
  auto& liste = o.inhalt.eintraege;
  const auto it = std::find_if(liste.begin(), liste.end(), [&](const Eintrag& e) { return e.nummer == format; });
  if (it != liste.end()) {
    // A format that is already present keeps its place in the enumeration order.
    it->daten = b->daten;
  } else {
    liste.push_back({format, b->daten});
  }
  // The bytes have been copied, so the block ends here. The returned handle only signals success
  // and must not be locked or freed. On the failure paths above, the caller still owns the block.
  delete b;
  o.geaendert = true;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (fehlerGesetzt("GetClipboardData")) return nullptr;
  std::lock_guard<std::mutex> schloss(offenSchloss);
  auto& o = offen();
  if (!o.offen) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  for (const auto& e : o.inhalt.eintraege) {
    if (e.nummer == format) {
      // Each call makes a fresh copy, so writing to it does not alter the clipboard. It belongs to
      // the open session and the caller must not free it.
      auto* b = new Block{e.daten};
      o.ausgegeben.push_back(b);
      return b;
    }
  }
  SetLastError(ERROR_NOT_FOUND);
  return nullptr;
}

// Given 0 it returns the first format, otherwise the one after the given format. With 13 and
// 0xC000 stored, the calls 0, 13, 0xC000 return 13, 0xC000, 0. An unknown format also gives 0,
// since the index then ends up beyond the list.
UINT EnumClipboardFormats(UINT format) {
  std::lock_guard<std::mutex> schloss(offenSchloss);
  auto& o = offen();
  if (!o.offen) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return 0;
  }
  const auto& liste = o.inhalt.eintraege;
  std::size_t i = 0;
  if (format != 0) {
    while (i < liste.size() && liste[i].nummer != format) ++i;
    ++i;
  }
  // A result of 0 can mean the end or a failure; the cleared error code tells the caller which.
  SetLastError(ERROR_SUCCESS);
  return i < liste.size() ? liste[i].nummer : 0;
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Riegel riegel;
  return registriere(utf8(name));
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int maxCount) {
  std::string gefunden;
  {
    Riegel riegel;
    for (const auto& [nummer, n] : namen()) {
      if (nummer == format) gefunden = n;
    }
  }
  // A format without a registered name, such as CF_UNICODETEXT, also ends here.
  if (gefunden.empty() || !name || maxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Registered names of this stand-in are ASCII.
  int n = 0;
  for (; n < maxCount - 1 && n < static_cast<int>(gefunden.size()); ++n) name[n] = static_cast<unsigned char>(gefunden[n]);
  // One place is kept for the terminator: with maxCount 5, "abcdef" becomes "abcd" and the result
  // is 4.
  name[n] = 0;
  return n;
}

DWORD GetClipboardSequenceNumber(void) {
  Riegel riegel;
  return lies().folge;
}

BOOL AddClipboardFormatListener(HWND window) {
  if (fehlerGesetzt("AddClipboardFormatListener")) return FALSE;
  auto& l = lauscher();
  std::lock_guard<std::mutex> sperre(l.sperre);
  l.fenster.insert(window);
  // One thread serves all windows and starts with the first of them.
  if (!l.faden.joinable()) {
    l.halt = false;
    // Must be set before the thread runs, or the content already there would be announced as a
    // change.
    l.gesehen = lies().folge;
    l.faden = std::thread(wache);
  }
  return TRUE;
}

BOOL RemoveClipboardFormatListener(HWND window) {
  auto& l = lauscher();
  std::thread ende;
  {
    std::lock_guard<std::mutex> sperre(l.sperre);
    if (l.fenster.erase(window) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (l.fenster.empty()) {
      l.halt = true;
      // The thread is moved out and joined after the lock is released, because wache takes the
      // same lock in melde and a join under it could wait forever. The emptied member lets the
      // next AddClipboardFormatListener start a new thread.
      ende = std::move(l.faden);
    }
  }
  if (ende.joinable()) ende.join();
  return TRUE;
}

namespace Win32Ersatz::Steuerung {

void fremdeAblage(const std::string& text, const std::vector<std::string>& zusatz) {
  std::vector<std::pair<std::string, std::uint32_t>> werte;
  for (const auto& name : zusatz) werte.emplace_back(name, 1);
  fremdeAblageMitWerten(text, werte);
}

// Acts like another process: it writes straight to the file, without regard to a holder and
// without calling melde, so listeners learn of it through the polling thread.
void fremdeAblageMitWerten(const std::string& text, const std::vector<std::pair<std::string, std::uint32_t>>& zusatz) {
  Riegel riegel;
  auto in = lies();
  in.eintraege.clear();
  Bytes einheiten;
  std::u16string u16;
  // UTF-8 to UTF-16 with a terminating 0 unit.
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t s = c;
    int n = 1;
    // The lead byte gives the length and the top bits, and each following byte adds six: E2 82 AC
    // starts with 2 and ends as 0x20AC.
    if (c >= 0xF0) {
      s = c & 0x07, n = 4;
    } else if (c >= 0xE0) {
      s = c & 0x0F, n = 3;
    } else if (c >= 0xC0) {
      s = c & 0x1F, n = 2;
    }
    for (int k = 1; k < n && i + k < text.size(); ++k) s = (s << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    if (s >= 0x10000) {
      // Above the basic plane two units are needed: U+1F600 leaves 0xF600 and becomes D83D DE00.
      u16.push_back(static_cast<char16_t>(0xD800 + ((s - 0x10000) >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 + ((s - 0x10000) & 0x3FF)));
    } else {
      u16.push_back(static_cast<char16_t>(s));
    }
  }
  u16.push_back(0);
  for (const char16_t u : u16) {
    // Low byte first, the UTF-16 order Windows uses.
    einheiten.push_back(static_cast<std::uint8_t>(u & 0xFF));
    einheiten.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  in.eintraege.push_back({CF_UNICODETEXT, einheiten});
  for (const auto& [name, wert] : zusatz) {
    // The value is stored as four bytes, lowest first: 1 becomes 01 00 00 00. registriere may be
    // called here because the Riegel is already held.
    in.eintraege.push_back({registriere(name), Bytes{static_cast<std::uint8_t>(wert), static_cast<std::uint8_t>(wert >> 8),
                                                     static_cast<std::uint8_t>(wert >> 16),
                                                     static_cast<std::uint8_t>(wert >> 24)}});
  }
  ++in.folge;
  schreibe(in);
}

// No value means that there is no text entry; an entry with empty text gives an empty string.
std::optional<std::string> ablagetext() {
  Riegel riegel;
  for (const auto& e : lies().eintraege) {
    if (e.nummer != CF_UNICODETEXT) continue;
    std::wstring w;
    for (std::size_t i = 0; i + 1 < e.daten.size(); i += 2) {
      const wchar_t u = static_cast<wchar_t>(e.daten[i] | (e.daten[i + 1] << 8));
      if (u == 0) break;
      w.push_back(u);  // surrogates are not joined: tests use the basic plane
    }
    return utf8(w);
  }
  return std::nullopt;
}

// Goes from stored numbers to registered names, ignoring case. Formats without a registered name
// never match.
bool ablageHat(const std::string& name) {
  Riegel riegel;
  const auto liste = namen();
  for (const auto& e : lies().eintraege) {
    for (const auto& [nummer, n] : liste) {
      if (nummer == e.nummer && klein(n) == klein(name)) return true;
    }
  }
  return false;
}

// Entries and sequence number stay as they are, so listeners hear nothing of it. Unlocking clears
// the holder, whoever it was.
void sperreAblage(bool gesperrt) {
  Riegel riegel;
  auto in = lies();
  in.offenBei = gesperrt ? 1u : 0u;  // process 1 always lives
  schreibe(in);
}

}  // namespace Win32Ersatz::Steuerung
