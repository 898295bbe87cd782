/*
 * Reads, writes, renames, sets aside and wipes files in a data folder, handing paths to the C
 * module as UTF-16. A write goes to a temporary file beside the target and takes the target's name
 * only by a rename, so an interrupted write leaves a leftover and not a half-written target. The
 * clean-up recognises such leftovers by their exact name pattern, so the code that makes the name
 * and the code that matches it must change together. No state is kept between calls.
 */
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include <Win32.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "CTRWinSchutz/CTRWinSchutz.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniWindowsRegeln/Identitaet/Identitaetsdatei.h"

namespace TrelvaniWindowsNetz::Ablagedatei {
namespace {

constexpr int kVersuche = 20;

// NUL-terminated UTF-16 for the C module.
std::u16string breit(const std::string& text) {
  std::u16string ergebnis;
  for (wchar_t einheit : Trelvani::Text::wide(text)) {
    const auto cp = static_cast<std::uint32_t>(einheit);
    // A 2-byte wchar_t is already UTF-16 and passes through. A 4-byte one holds a whole code
    // point, which above 0xFFFF is split in two: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and
    // 0xDE00.
    if (sizeof(wchar_t) == 2 || cp < 0x10000) {
      ergebnis += static_cast<char16_t>(cp);
    } else {
      ergebnis += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      ergebnis += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return ergebnis;
}

// The pointer is borrowed from the string. In a call such as c(breit(pfad)) the temporary lives
// until the full expression ends, so the pointer must not be kept beyond it.
const std::uint16_t* c(const std::u16string& text) { return reinterpret_cast<const std::uint16_t*>(text.c_str()); }

std::string zufallsendung() {
  // These are the characters before the UUID's first hyphen, hence hex digits, as raeumeAuf
  // expects.
  std::string text = Trelvani::UUID::random().text().substr(0, 8);
  for (char& z : text) z = static_cast<char>(std::tolower(static_cast<unsigned char>(z)));
  return text;
}

}  // namespace

void legeOrdnerAn(const std::string& ordner) {
  std::error_code egal;
  const auto weg = Trelvani::Text::path(ordner);
  // False means the folder already existed or could not be made. Either way no rights change here:
  // an existing folder keeps its mode until sichereOrdnerrechte looks at it.
  if (!std::filesystem::create_directories(weg, egal)) return;
#ifndef _WIN32
  // The folder holds the identity and the trust list: the owner's alone, as
  // the files in it are. On Windows the profile's own rights apply.
  std::filesystem::permissions(weg, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, egal);
#endif
}

Ordnerrechte sichereOrdnerrechte([[maybe_unused]] const std::string& ordner) {
#ifdef _WIN32
  return {};
#else
  // Looked at and changed through one open handle: the folder whose owner
  // and mode were read is the one made 0700, whatever the path names later.
  const int fd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {Ordnerrechte::Fall::fehlt, 0};
    struct stat st {};
    // Not a folder (or not to be opened): the first write fails and says so.
    return {Ordnerrechte::Fall::eigen, ::stat(ordner.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u};
  }
  struct stat st {};
  Ordnerrechte ergebnis{Ordnerrechte::Fall::eigen, 0};
  if (::fstat(fd, &st) == 0) {
    ergebnis.modus = static_cast<unsigned>(st.st_mode & 07777);
    if (st.st_uid != ::geteuid()) {
      ergebnis.fall = Ordnerrechte::Fall::fremd;
    } else if ((ergebnis.modus & 077) != 0) {
      // modus keeps the bits as found even after the change: for a folder at 0755, 0755 & 077 is
      // 055, so it is set to 0700 and reported as verschaerft with 0755.
      ergebnis.fall = ::fchmod(fd, 0700) == 0 ? Ordnerrechte::Fall::verschaerft : Ordnerrechte::Fall::offen;
    }
  }
  ::close(fd);
  return ergebnis;
#endif
}

std::string text(Ordnerrechte::Fall fall) {
  switch (fall) {
    case Ordnerrechte::Fall::eigen: return "own";
    case Ordnerrechte::Fall::fehlt: return "missing";
    case Ordnerrechte::Fall::verschaerft: return "tightened";
    case Ordnerrechte::Fall::fremd: return "foreign";
    case Ordnerrechte::Fall::offen: return "open";
  }
  return "own";
}

std::string modusText(unsigned modus) {
  std::string text(4, '0');
  // Takes three bits at a time and fills from the right: 0750 gives 0, 5, 7 and then 0, so "0750".
  // Bits above the lowest twelve are dropped.
  for (int i = 3; i >= 0; --i, modus >>= 3) text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (modus & 7));
  return text;
}

std::string pfad(const std::string& ordner, const std::string& name) { return ordner + "\\" + name; }

GelesenWert lies(const std::string& pfad) {
  std::uint8_t* puffer = nullptr;
  std::size_t laenge = 0;
  const std::uint32_t code = trws_lies_datei(c(breit(pfad)), groessteDatei, &puffer, &laenge);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Gelesen::Fehlt{};
  if (code != 0) return Gelesen::Lesefehler{code};
  // Success without a buffer counts as a failed read, so a caller does not mistake it for an empty
  // file.
  if (puffer == nullptr) return Gelesen::Lesefehler{ERROR_READ_FAULT};
  GelesenWert daten = Gelesen::Daten{Trelvani::Crypto::Bytes(puffer, puffer + laenge)};  // moved, never copied
  trws_frei(puffer, laenge);
  return daten;
}

std::uint32_t benenneUm(const std::string& von, const std::string& nach, bool ersetzen) {
  return trws_benenne_um(c(breit(von)), c(breit(nach)), ersetzen ? 1 : 0);
}

bool loesche(const std::string& pfad) { return trws_loesche_datei(c(breit(pfad))) == 0; }

std::optional<std::string> schreibeDaneben(Trelvani::Crypto::ByteView daten, const std::string& ordner,
                                           const std::string& name) {
  legeOrdnerAn(ordner);  // a folder that cannot be made fails the write below
  const std::string temp = pfad(ordner, name) + ".neu-" + zufallsendung();
  if (trws_schreibe_neu(c(breit(temp)), daten.data(), daten.size()) != 0) return std::nullopt;
  return temp;
}

bool schreibe(Trelvani::Crypto::ByteView daten, const std::string& ordner, const std::string& name, bool ersetzen) {
  const auto temp = schreibeDaneben(daten, ordner, name);
  if (!temp) return false;
  if (benenneUm(*temp, pfad(ordner, name), ersetzen) != 0) {
    loesche(*temp);
    return false;
  }
  return true;
}

std::optional<std::string> legeBeiseite(const std::string& ordner, const std::string& name,
                                        std::chrono::system_clock::time_point zeit) {
  for (int nummer = 0; nummer < kVersuche; ++nummer) {
    const std::string neu = TrelvaniWindowsRegeln::Identitaetsdatei::sicherungsname(name, zeit, nummer);
    const std::uint32_t code = benenneUm(pfad(ordner, name), pfad(ordner, neu), false);
    if (code == 0) return neu;
    // Only a taken name leads on to the next number; a different error ends the search and the
    // file stays where it is.
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) return std::nullopt;
  }
  return std::nullopt;
}

Getilgt tilge(const std::string& pfad) {
  int ueberschrieben = 0;
  const std::uint32_t code = trws_tilge_datei(c(breit(pfad)), &ueberschrieben);
  return Getilgt{code == 0, ueberschrieben == 1};
}

int raeumeAuf(const std::string& ordner, const std::string& name, bool tilgen) {
  const std::string anfang = name + ".neu-";
  std::vector<std::string> reste;
  std::error_code fehler;
  for (std::filesystem::directory_iterator it(Trelvani::Text::path(ordner), fehler), ende; !fehler && it != ende;
       it.increment(fehler)) {
    const std::string datei = Trelvani::Text::pathText(it->path().filename());
    // For the name a.json the prefix a.json.neu- has 11 characters, so only names of exactly 19
    // pass.
    if (datei.size() != anfang.size() + 8 || datei.compare(0, anfang.size(), anfang) != 0) continue;
    if (!std::all_of(datei.begin() + static_cast<std::ptrdiff_t>(anfang.size()), datei.end(),
                     [](unsigned char z) { return std::isxdigit(z) != 0; })) {
      continue;
    }
    std::error_code art;
    if (!it->is_regular_file(art)) continue;
    // Names are gathered first and removed after the walk, so the folder is not changed under the
    // iterator.
    reste.push_back(datei);
  }
  int weg = 0;
  for (const auto& datei : reste) {
    const std::string ganz = pfad(ordner, datei);
    // A file that could not be removed is left out of the count and does not stop the others.
    if (tilgen ? tilge(ganz).weg : loesche(ganz)) ++weg;
  }
  return weg;
}

}  // namespace TrelvaniWindowsNetz::Ablagedatei
