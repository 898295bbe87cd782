#include "TrelvaniDraht/Befehle/Befehlsdatei.h"

#include <Win32.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "Trelvani/Text/Utf8.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace TrelvaniDraht::Befehlsdatei {

Ergebnis legeAn(const std::string& pfad) {
#if defined(_WIN32)
  return legeAnWindows(pfad);
#else
  return legeAnPosix(pfad);
#endif
}

#if !defined(_WIN32)

Ergebnis legeAnPosix(const std::string& pfadText, bool leeren) {
  namespace fs = std::filesystem;
  const auto pfad = Trelvani::Text::path(pfadText);
  const auto eigen = fs::perms::owner_read | fs::perms::owner_write;
  std::error_code fehler;
  const auto status = fs::symlink_status(pfad, fehler);
  const bool vorhanden = !fehler && fs::exists(status);
  if (vorhanden) {
    if (fs::is_symlink(status)) return Ergebnis::verweis;
    if (!fs::is_regular_file(status)) return Ergebnis::keineDatei;
    // A file of another user is refused before anything is written to it:
    // by its owner, since root may change any file's permissions, and by
    // the change failing for anyone else.
    struct stat st{};
    if (::lstat(pfad.c_str(), &st) == 0 && st.st_uid != ::geteuid()) return Ergebnis::fremd;
    fs::permissions(pfad, eigen, fs::perm_options::replace, fehler);
    if (fehler) return Ergebnis::fremd;
  }
  if (!leeren) return vorhanden ? Ergebnis::bereit : Ergebnis::fehler;
  {
    std::ofstream datei(pfad, std::ios::binary | std::ios::trunc);
    if (!datei) return Ergebnis::fehler;
  }
  if (!vorhanden) {
    fs::permissions(pfad, eigen, fs::perm_options::replace, fehler);
    if (fehler) {
      fs::remove(pfad, fehler);
      return Ergebnis::fehler;
    }
  }
  return Ergebnis::bereit;
}

#endif

namespace {

// The current user's SID, copied out of the process token.
std::optional<std::vector<BYTE>> nutzerSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD noetig = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &noetig);
  std::vector<std::uint64_t> puffer((noetig + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));  // aligned
  std::optional<std::vector<BYTE>> sid;
  if (noetig != 0 && GetTokenInformation(token, TokenUser, puffer.data(), noetig, &noetig)) {
    PSID eigene = reinterpret_cast<TOKEN_USER*>(puffer.data())->User.Sid;
    if (IsValidSid(eigene)) {
      const auto* bytes = static_cast<const BYTE*>(eigene);
      sid.emplace(bytes, bytes + GetLengthSid(eigene));
    }
  }
  CloseHandle(token);
  return sid;
}

// A DACL with one entry: full access for `sid`.
std::optional<std::vector<DWORD>> nurFuer(std::vector<BYTE>& sid) {
  const DWORD groesse =
      static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid.size() + sizeof(DWORD) - 1) &
      ~static_cast<DWORD>(sizeof(DWORD) - 1);
  std::vector<DWORD> acl(groesse / sizeof(DWORD));
  auto* kopf = reinterpret_cast<PACL>(acl.data());
  if (!InitializeAcl(kopf, groesse, ACL_REVISION) || !AddAccessAllowedAce(kopf, ACL_REVISION, FILE_ALL_ACCESS, sid.data())) {
    return std::nullopt;
  }
  return acl;
}

struct Griff {
  HANDLE h;
  ~Griff() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

struct Beschreibung {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ~Beschreibung() {
    if (sd) LocalFree(sd);
  }
};

}  // namespace

Ergebnis legeAnWindows(const std::string& pfadText, bool leeren) {
  const std::wstring pfad = Trelvani::Text::wide(pfadText);
  // A name that is there already must be a plain file; the attributes are
  // those of the name itself, a link is not followed.
  const DWORD attribute = GetFileAttributesW(pfad.c_str());
  if (attribute != INVALID_FILE_ATTRIBUTES) {
    if (attribute & FILE_ATTRIBUTE_REPARSE_POINT) return Ergebnis::verweis;
    if (attribute & FILE_ATTRIBUTE_DIRECTORY) return Ergebnis::keineDatei;
  }
  auto sid = nutzerSid();
  if (!sid) return Ergebnis::fehler;
  auto acl = nurFuer(*sid);
  if (!acl) return Ergebnis::fehler;
  const auto dacl = reinterpret_cast<PACL>(acl->data());

  // A new file gets this descriptor: owned by the user (not by a group an
  // elevated token may name as default owner), readable and writable by
  // the user alone, nothing inherited from the folder.
  SECURITY_DESCRIPTOR beschreibung{};
  if (!InitializeSecurityDescriptor(&beschreibung, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&beschreibung, sid->data(), FALSE) ||
      !SetSecurityDescriptorDacl(&beschreibung, TRUE, dacl, FALSE) ||
      !SetSecurityDescriptorControl(&beschreibung, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return Ergebnis::fehler;
  }
  SECURITY_ATTRIBUTES sicherheit{};
  sicherheit.nLength = sizeof sicherheit;
  sicherheit.lpSecurityDescriptor = &beschreibung;
  sicherheit.bInheritHandle = FALSE;

  // OPEN_ALWAYS truncates nothing: an existing file is checked before a
  // byte of it changes. A link put in place since the check is opened as
  // itself, not followed.
  Griff datei{CreateFileW(pfad.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sicherheit, leeren ? OPEN_ALWAYS : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  const DWORD code = GetLastError();
  if (datei.h == INVALID_HANDLE_VALUE) {
    // A file we may not even open for writing is not ours to use.
    return attribute != INVALID_FILE_ATTRIBUTES && code == ERROR_ACCESS_DENIED ? Ergebnis::fremd : Ergebnis::fehler;
  }
  if (GetFileType(datei.h) != FILE_TYPE_DISK) return Ergebnis::keineDatei;
  if (leeren && code != ERROR_ALREADY_EXISTS) return Ergebnis::bereit;  // made just now, with the descriptor above

  Beschreibung vorhanden;
  PSID besitzer = nullptr;
  if (GetSecurityInfo(datei.h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &besitzer, nullptr, nullptr, nullptr,
                      &vorhanden.sd) != ERROR_SUCCESS ||
      besitzer == nullptr) {
    return Ergebnis::fehler;
  }
  if (!EqualSid(besitzer, sid->data())) return Ergebnis::fremd;
  // Ours: whatever others were granted since, the DACL is ours alone again.
  if (SetSecurityInfo(datei.h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, dacl, nullptr) != ERROR_SUCCESS) {
    return Ergebnis::fehler;
  }
  if (leeren && !SetEndOfFile(datei.h)) return Ergebnis::fehler;
  return Ergebnis::bereit;
}

#if !defined(_WIN32)

Blick::Blick(const std::string& pfadText) {
  const auto pfad = Trelvani::Text::path(pfadText);
  // Not waiting on a pipe's writer, and a link in the last place is not
  // followed (ELOOP).
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int code = errno;
    struct stat st{};
    if (code == ENOENT || code == ENOTDIR) {
      lage_ = Lage::fehlt;
    } else if (code == ELOOP) {
      lage_ = Lage::verweis;
    } else if (code == ENXIO || code == EISDIR) {
      lage_ = Lage::keineDatei;
    } else if (::lstat(pfad.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
      lage_ = Lage::fremd;
    } else {
      lage_ = Lage::nichtLesbar;
    }
    return;
  }
  griff_ = fd;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    lage_ = Lage::nichtLesbar;
  } else if (!S_ISREG(st.st_mode)) {
    lage_ = Lage::keineDatei;
  } else if (st.st_uid != ::geteuid()) {
    lage_ = Lage::fremd;
  } else {
    lage_ = Lage::datei;
    groesse_ = static_cast<std::uint64_t>(st.st_size);
    kennung_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    offenFuerAlle_ = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
  }
}

Blick::~Blick() {
  if (griff_ >= 0) ::close(static_cast<int>(griff_));
}

long long Blick::lies(std::uint64_t ab, void* ziel, std::size_t n) {
  if (lage_ != Lage::datei) return -1;
  for (;;) {
    const auto got = ::pread(static_cast<int>(griff_), ziel, n, static_cast<off_t>(ab));
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool Blick::nurEigen() {
  if (lage_ != Lage::datei) return false;
  if (!offenFuerAlle_) return true;
  if (::fchmod(static_cast<int>(griff_), S_IRUSR | S_IWUSR) != 0) return false;
  offenFuerAlle_ = false;
  return true;
}

#else

namespace {
HANDLE griffVon(std::intptr_t g) { return reinterpret_cast<HANDLE>(g); }
}  // namespace

Blick::Blick(const std::string& pfadText) {
  const std::wstring pfad = Trelvani::Text::wide(pfadText);
  const DWORD teilen = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // WRITE_DAC for `nurEigen`: the owner has it by right; without it the
  // file is only looked at.
  HANDLE h = CreateFileW(pfad.c_str(), GENERIC_READ | READ_CONTROL | WRITE_DAC, teilen, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileW(pfad.c_str(), GENERIC_READ | READ_CONTROL, teilen, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    const DWORD attribute = GetFileAttributesW(pfad.c_str());
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      lage_ = Lage::fehlt;
    } else if (attribute != INVALID_FILE_ATTRIBUTES && (attribute & FILE_ATTRIBUTE_REPARSE_POINT)) {
      lage_ = Lage::verweis;
    } else if (attribute != INVALID_FILE_ATTRIBUTES && (attribute & FILE_ATTRIBUTE_DIRECTORY)) {
      lage_ = Lage::keineDatei;
    } else {
      lage_ = Lage::nichtLesbar;
    }
    return;
  }
  griff_ = reinterpret_cast<std::intptr_t>(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    lage_ = Lage::keineDatei;
    return;
  }
  if (!GetFileInformationByHandle(h, &info)) {
    lage_ = Lage::nichtLesbar;
    return;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    lage_ = Lage::verweis;
    return;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    lage_ = Lage::keineDatei;
    return;
  }
  Beschreibung vorhanden;
  PSID besitzer = nullptr;
  const auto sid = nutzerSid();
  if (!sid || GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &besitzer, nullptr, nullptr, nullptr,
                              &vorhanden.sd) != ERROR_SUCCESS ||
      besitzer == nullptr) {
    lage_ = Lage::nichtLesbar;
    return;
  }
  if (!EqualSid(besitzer, const_cast<BYTE*>(sid->data()))) {
    lage_ = Lage::fremd;
    return;
  }
  lage_ = Lage::datei;
  groesse_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  kennung_ = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  offenFuerAlle_ = true;  // the DACL is set again once per file
}

Blick::~Blick() {
  if (griff_ != -1) CloseHandle(griffVon(griff_));
}

long long Blick::lies(std::uint64_t ab, void* ziel, std::size_t n) {
  if (lage_ != Lage::datei) return -1;
  OVERLAPPED stelle{};
  stelle.Offset = static_cast<DWORD>(ab & 0xFFFFFFFFu);
  stelle.OffsetHigh = static_cast<DWORD>(ab >> 32);
  DWORD got = 0;
  const DWORD menge = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
  if (!ReadFile(griffVon(griff_), ziel, menge, &got, &stelle)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

bool Blick::nurEigen() {
  if (lage_ != Lage::datei) return false;
  if (!offenFuerAlle_) return true;
  auto sid = nutzerSid();
  if (!sid) return false;
  auto acl = nurFuer(*sid);
  if (!acl) return false;
  if (SetSecurityInfo(griffVon(griff_), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, reinterpret_cast<PACL>(acl->data()), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  offenFuerAlle_ = false;
  return true;
}

#endif

}  // namespace TrelvaniDraht::Befehlsdatei
