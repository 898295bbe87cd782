/*
 * Simulates Windows file security on top of POSIX files: SIDs, ACLs and security descriptors are
 * handled in their binary layout, while owner and DACL of a file live in a table in process
 * memory. A handle or path is first resolved through statx to device, inode and creation time, and
 * that identity finds the record, which is derived from the POSIX owner and mode on first use.
 * GetSecurityInfo and SetSecurityInfo work on these records for the program, and the functions in
 * Steuerung do so for the test driver without the ownership check. The table is guarded by one
 * mutex, and a reference to a record may be used only while it is held. The real owner and mode of
 * the file are not changed by any of this.
 */
#include "Win32Ersatz/Sicherheit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Win32Ersatz/Crypt32.h"
#include "Win32Ersatz/Datei.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using Bytes = std::vector<BYTE>;

// A SID is these 8 bytes followed by 4 bytes for each subauthority, so one with a single
// subauthority takes 12 bytes and one with five takes 28.
constexpr DWORD sidKopf = 8;  // revision, count, 6-byte authority
constexpr BYTE hoechstensUnter = 15;
constexpr DWORD aclKopf = sizeof(ACL);
// The ACE structure ends in the first DWORD of the SID, which is subtracted because the whole SID
// is counted separately. That leaves 4 bytes of header and 4 of mask.
constexpr DWORD aceKopf = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);  // header and mask

// Sets the error and yields FALSE, so that a failing BOOL function can do both in one return
// statement.
BOOL scheitert(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Reads only the revision and the count, so at least two bytes must be readable. It cannot tell
// whether the buffer really holds the subauthorities the count announces.
bool gueltig(const BYTE* sid) { return sid != nullptr && sid[0] == 1 && sid[1] <= hoechstensUnter; }
// Needs a SID that gueltig has accepted, since the length rests entirely on the count byte.
DWORD laenge(const BYTE* sid) { return sidKopf + 4u * sid[1]; }

// Callers keep the list to 15 subauthorities at most, because the count goes into one byte and
// gueltig rejects more.
Bytes baueSid(std::uint64_t autoritaet, const std::vector<DWORD>& unter) {
  Bytes sid(sidKopf + 4 * unter.size());
  sid[0] = 1;
  sid[1] = static_cast<BYTE>(unter.size());
  // The authority is stored with its highest byte first, so 5 becomes 0 0 0 0 0 5. The
  // subauthorities below are copied in the byte order of the host.
  for (int i = 0; i < 6; ++i) sid[2 + i] = static_cast<BYTE>(autoritaet >> (8 * (5 - i)));
  for (std::size_t i = 0; i < unter.size(); ++i) std::memcpy(sid.data() + sidKopf + 4 * i, &unter[i], 4);
  return sid;
}

// A local account: the machine's domain part and the uid as its RID.
Bytes sidVonUid(uid_t uid) { return baueSid(5, {21, 1000, 2000, 3000, 1000 + static_cast<DWORD>(uid)}); }
// The well-known SID S-1-1-0, Everyone. It stands for group and others in the default DACL and for
// unrestricted access where a null DACL is given.
const Bytes& jeder() {
  static const Bytes sid = baueSid(1, {0});
  return sid;
}

// Accepts only decimal parts after "S-1-": the first is the authority, the rest are
// subauthorities. "S-1-5-21-7" yields authority 5 with 21 and 7, while "S-1-5-" fails on its empty
// last part.
std::optional<Bytes> sidAusText(const std::string& text) {
  if (text.rfind("S-1-", 0) != 0) return std::nullopt;
  std::vector<std::uint64_t> teile;
  std::size_t pos = 4;
  while (pos <= text.size()) {
    const auto ende = text.find('-', pos);
    const auto teil = text.substr(pos, ende == std::string::npos ? std::string::npos : ende - pos);
    // At most 15 digits keeps std::stoull from overflowing and throwing, and still leaves room for
    // the largest 48-bit authority, which has exactly 15 digits.
    if (teil.empty() || teil.find_first_not_of("0123456789") != std::string::npos || teil.size() > 15) {
      return std::nullopt;
    }
    teile.push_back(std::stoull(teil));
    if (ende == std::string::npos) break;
    pos = ende + 1;
  }
  if (teile.empty() || teile.size() - 1 > hoechstensUnter || teile[0] >= (std::uint64_t{1} << 48)) return std::nullopt;
  std::vector<DWORD> unter;
  for (std::size_t i = 1; i < teile.size(); ++i) {
    if (teile[i] > 0xFFFFFFFFu) return std::nullopt;
    unter.push_back(static_cast<DWORD>(teile[i]));
  }
  return baueSid(teile[0], unter);
}

// The inverse of sidAusText for a valid SID; the authority is written in decimal whatever its
// size.
std::string sidText(const BYTE* sid) {
  std::uint64_t autoritaet = 0;
  for (int i = 0; i < 6; ++i) autoritaet = (autoritaet << 8) | sid[2 + i];
  std::string text = "S-1-" + std::to_string(autoritaet);
  for (BYTE i = 0; i < sid[1]; ++i) {
    DWORD wert = 0;
    // Copied rather than read through a pointer, since the SID may start at an address not aligned
    // for a DWORD.
    std::memcpy(&wert, sid + sidKopf + 4 * i, 4);
    text += "-" + std::to_string(wert);
  }
  return text;
}

// An ACL of allowing entries, in its binary form.
Bytes baueAcl(const std::vector<std::pair<Bytes, DWORD>>& erlaubt) {
  // The size is summed up first, so the buffer is allocated once and AclSize matches it exactly.
  // One entry for Everyone gives 8 + 8 + 12 = 28 bytes, with no spare room for a further ACE.
  DWORD groesse = aclKopf;
  for (const auto& [sid, maske] : erlaubt) groesse += aceKopf + static_cast<DWORD>(sid.size());
  Bytes acl(groesse);
  ACL kopf{ACL_REVISION, 0, static_cast<WORD>(groesse), static_cast<WORD>(erlaubt.size()), 0};
  std::memcpy(acl.data(), &kopf, sizeof kopf);
  DWORD pos = aclKopf;
  for (const auto& [sid, maske] : erlaubt) {
    ACE_HEADER ace{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(aceKopf + sid.size())};
    std::memcpy(acl.data() + pos, &ace, sizeof ace);
    std::memcpy(acl.data() + pos + sizeof ace, &maske, sizeof maske);
    std::memcpy(acl.data() + pos + aceKopf, sid.data(), sid.size());
    pos += ace.AceSize;
  }
  return acl;
}

// Whether the ACL's entries lie within its size; the bytes in use.
std::optional<DWORD> belegt(const ACL* acl) {
  // The AclSize field is taken at its word: the caller must own that many bytes, and the walk
  // below never reads beyond them.
  if (acl == nullptr || acl->AclRevision < 2 || acl->AclRevision > 4 || acl->AclSize < aclKopf) return std::nullopt;
  const auto* bytes = reinterpret_cast<const BYTE*>(acl);
  DWORD pos = aclKopf;
  for (WORD i = 0; i < acl->AceCount; ++i) {
    if (pos + sizeof(ACE_HEADER) > acl->AclSize) return std::nullopt;
    ACE_HEADER kopf{};
    std::memcpy(&kopf, bytes + pos, sizeof kopf);
    // An entry must at least cover its own header, otherwise a size of 0 would keep the walk on
    // the same spot. The SID inside the entry is not examined.
    if (kopf.AceSize < sizeof(ACE_HEADER) || pos + kopf.AceSize > acl->AclSize) return std::nullopt;
    pos += kopf.AceSize;
  }
  return pos;
}

// --- The per-file records ------------------------------------------------

struct Datei {
  std::pair<std::uint64_t, std::uint64_t> schluessel;  // device, inode
  std::pair<std::int64_t, std::uint32_t> geburt;       // creation time, 0 where unknown
  uid_t uid = 0;
  mode_t modus = 0;
};

// Takes either an open descriptor or, with a non-null path, the path; fd is then ignored. A path
// that is a symbolic link is followed to its target. Nothing is returned when statx fails.
std::optional<Datei> beschreibe(int fd, const char* pfad) {
  struct statx st {};
  const int flags = pfad == nullptr ? AT_EMPTY_PATH : 0;
  if (::statx(pfad == nullptr ? fd : AT_FDCWD, pfad == nullptr ? "" : pfad, flags,
              STATX_INO | STATX_UID | STATX_MODE | STATX_BTIME, &st) != 0) {
    return std::nullopt;
  }
  Datei d;
  d.schluessel = {(std::uint64_t{st.stx_dev_major} << 32) | st.stx_dev_minor, st.stx_ino};
  // Not every file system reports a creation time. Without it the field stays 0, and records are
  // then told apart by device and inode alone.
  if (st.stx_mask & STATX_BTIME) d.geburt = {st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
  d.uid = st.stx_uid;
  d.modus = st.stx_mode;
  return d;
}

// What is remembered for a file: the owner's SID and the DACL, both as self-contained binary
// copies, and whether the DACL is protected from inheritance.
struct Schutz {
  Bytes besitzer;
  Bytes dacl;
  bool geschuetzt = false;
};

// The creation time is kept beside the protection so that schutzVon can notice when an inode
// number has passed to another file.
struct Eintrag {
  std::pair<std::int64_t, std::uint32_t> geburt;
  Schutz schutz;
};

std::mutex schloss;
// The map is allocated once and never freed, so it stays usable even while other static objects
// are being destroyed at exit. Callers must hold schloss.
std::map<std::pair<std::uint64_t, std::uint64_t>, Eintrag>& eintraege() {
  static auto* t = new std::map<std::pair<std::uint64_t, std::uint64_t>, Eintrag>;
  return *t;
}

// Derives the protection from owner and mode. The owner gets full access whatever the mode says;
// group and others are merged into one entry for Everyone. Mode 0640 therefore gives Everyone read
// access, and 0600 gives a DACL with the owner's entry alone.
Schutz vorgabe(const Datei& d) {
  Schutz s;
  s.besitzer = d.uid == ::geteuid() ? Bytes(Win32Ersatz::eigeneSid(), Win32Ersatz::eigeneSid() + laenge(Win32Ersatz::eigeneSid()))
                                    : sidVonUid(d.uid);
  std::vector<std::pair<Bytes, DWORD>> erlaubt{{s.besitzer, FILE_ALL_ACCESS}};
  DWORD andere = 0;
  if (d.modus & (S_IRGRP | S_IROTH)) andere |= FILE_GENERIC_READ;
  if (d.modus & (S_IWGRP | S_IWOTH)) andere |= FILE_GENERIC_WRITE;
  if (andere) erlaubt.emplace_back(jeder(), andere);
  s.dacl = baueAcl(erlaubt);
  return s;
}

// Under the lock: the record of the file, made from the defaults when it has
// none (or only a stale one of an earlier file with the same inode).
Schutz& schutzVon(const Datei& d) {
  auto& t = eintraege();
  auto it = t.find(d.schluessel);
  if (it == t.end() || it->second.geburt != d.geburt) {
    // The replacement discards the old owner and DACL along with the old creation time, so nothing
    // set for the earlier file carries over.
    it = t.insert_or_assign(d.schluessel, Eintrag{d.geburt, vorgabe(d)}).first;
  }
  return it->second.schutz;
}

bool istEigene(const Bytes& sid) {
  const BYTE* eigene = Win32Ersatz::eigeneSid();
  // The sizes are compared first, so memcmp never reads past the shorter of the two.
  return sid.size() == laenge(eigene) && std::memcmp(sid.data(), eigene, sid.size()) == 0;
}

Bytes kopie(const BYTE* sid) { return Bytes(sid, sid + laenge(sid)); }
Bytes aclKopie(const ACL* acl) {
  const auto* bytes = reinterpret_cast<const BYTE*>(acl);
  return Bytes(bytes, bytes + acl->AclSize);
}

// Converts to UTF-8 and turns each backslash into a slash; a drive letter gets no special
// treatment. A failed conversion gives an empty path.
std::string posixPfad(LPCWSTR name) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, -1, text.data(), n, nullptr, nullptr);
  // With -1 as the input length the count includes the terminator, which is cut off here: for a\b
  // the count is 4 and the result a/b has 3 characters.
  text.resize(static_cast<std::size_t>(n - 1));
  for (auto& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace

const BYTE* Win32Ersatz::eigeneSid() {
  // Computed from the effective uid on the first call and then fixed. The returned pointer stays
  // valid for the rest of the program and must not be freed.
  static const Bytes sid = sidVonUid(::geteuid());
  return sid.data();
}

void Win32Ersatz::neueDatei(int fd, const SECURITY_ATTRIBUTES* sicherheit) {
  const auto d = beschreibe(fd, nullptr);
  if (!d) return;
  std::lock_guard<std::mutex> sperre(schloss);
  // Dropped before anything else, so a reused inode starts afresh even where no creation time is
  // known. If the function returns early below, the next lookup builds the defaults.
  eintraege().erase(d->schluessel);
  const auto* sd = sicherheit ? static_cast<const SECURITY_DESCRIPTOR*>(sicherheit->lpSecurityDescriptor) : nullptr;
  if (sd == nullptr || sd->Revision != SECURITY_DESCRIPTOR_REVISION || (sd->Control & SE_SELF_RELATIVE)) return;
  Schutz& s = schutzVon(*d);
  if (sd->Owner && gueltig(static_cast<const BYTE*>(sd->Owner))) s.besitzer = kopie(static_cast<const BYTE*>(sd->Owner));
  // Without the present flag the default DACL stays. A present but null DACL means unrestricted
  // access and is stored as a real entry for Everyone, so later readers always find an ACL.
  if (sd->Control & SE_DACL_PRESENT) {
    s.dacl = sd->Dacl && belegt(sd->Dacl) ? aclKopie(sd->Dacl) : baueAcl({{jeder(), FILE_ALL_ACCESS}});
  }
  s.geschuetzt = (sd->Control & SE_DACL_PROTECTED) != 0;
}

BOOL IsValidSid(PSID sid) { return gueltig(static_cast<const BYTE*>(sid)) ? TRUE : FALSE; }

DWORD GetLengthSid(PSID sid) { return gueltig(static_cast<const BYTE*>(sid)) ? laenge(static_cast<const BYTE*>(sid)) : 0; }

BOOL EqualSid(PSID a, PSID b) {
  const auto* x = static_cast<const BYTE*>(a);
  const auto* y = static_cast<const BYTE*>(b);
  if (!gueltig(x) || !gueltig(y)) return scheitert(ERROR_INVALID_SID);
  // FALSE is also the answer for two valid but different SIDs. Clearing the error lets the caller
  // tell that from ERROR_INVALID_SID.
  SetLastError(0);
  return laenge(x) == laenge(y) && std::memcmp(x, y, laenge(x)) == 0 ? TRUE : FALSE;
}

BOOL CopySid(DWORD length, PSID destination, PSID source) {
  const auto* quelle = static_cast<const BYTE*>(source);
  if (!gueltig(quelle) || destination == nullptr) return scheitert(ERROR_INVALID_PARAMETER);
  // The length is that of the destination and may exceed what is needed; only the bytes of the SID
  // are written.
  if (length < laenge(quelle)) return scheitert(ERROR_INSUFFICIENT_BUFFER);
  std::memmove(destination, quelle, laenge(quelle));
  return TRUE;
}

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  // The upper limit comes from the 16-bit AclSize. The size is then rounded down to a multiple of
  // 4, so a length of 30 gives an ACL of 28 bytes.
  if (acl == nullptr || length < aclKopf || length > 0xFFFF || (revision != 2 && revision != 4) ||
      reinterpret_cast<std::uintptr_t>(acl) % 4 != 0) {
    return scheitert(ERROR_INVALID_PARAMETER);
  }
  *acl = ACL{static_cast<BYTE>(revision), 0, static_cast<WORD>(length & ~3u), 0, 0};
  return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
  const auto* s = static_cast<const BYTE*>(sid);
  // The first free byte is found by walking the existing entries, since the header holds only the
  // total size and the count. This also rejects an ACL that was never initialised properly.
  const auto benutzt = belegt(acl);
  if (!benutzt) return scheitert(ERROR_INVALID_ACL);
  if (!gueltig(s)) return scheitert(ERROR_INVALID_SID);
  if (revision < 2 || revision > 4) return scheitert(ERROR_INVALID_PARAMETER);
  const DWORD groesse = aceKopf + laenge(s);
  // The ACL never grows; the caller must have reserved the room in InitializeAcl. With 28 bytes,
  // an entry for Everyone (20) fits behind the header (8), and a second one does not.
  if (*benutzt + groesse > acl->AclSize) return scheitert(ERROR_ALLOTTED_SPACE_EXCEEDED);
  auto* ziel = reinterpret_cast<BYTE*>(acl) + *benutzt;
  ACE_HEADER kopf{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(groesse)};
  std::memcpy(ziel, &kopf, sizeof kopf);
  std::memcpy(ziel + sizeof kopf, &mask, sizeof mask);
  std::memcpy(ziel + aceKopf, s, laenge(s));
  ++acl->AceCount;
  return TRUE;
}

// Returns a pointer into the caller's ACL, not a copy, so it is valid only as long as that ACL.
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
  if (!belegt(acl) || ace == nullptr) return scheitert(ERROR_INVALID_PARAMETER);
  if (index >= acl->AceCount) return scheitert(ERROR_INVALID_PARAMETER);
  auto* bytes = reinterpret_cast<BYTE*>(acl);
  DWORD pos = aclKopf;
  // Entries differ in length, so the position is reached by adding up the sizes before it. The
  // check by belegt above guarantees that these steps stay inside the ACL.
  for (DWORD i = 0; i < index; ++i) {
    ACE_HEADER kopf{};
    std::memcpy(&kopf, bytes + pos, sizeof kopf);
    pos += kopf.AceSize;
  }
  *ace = bytes + pos;
  return TRUE;
}

BOOL GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS klasse) {
  const auto benutzt = belegt(acl);
  if (!benutzt || information == nullptr) return scheitert(ERROR_INVALID_PARAMETER);
  if (klasse == AclSizeInformation) {
    if (length < sizeof(ACL_SIZE_INFORMATION)) return scheitert(ERROR_INSUFFICIENT_BUFFER);
    // Count, bytes in use including the header, and bytes free. An empty ACL of 28 bytes reports
    // 0, 8 and 20.
    ACL_SIZE_INFORMATION info{acl->AceCount, *benutzt, acl->AclSize - *benutzt};
    std::memcpy(information, &info, sizeof info);
    return TRUE;
  }
  if (klasse == AclRevisionInformation) {
    if (length < sizeof(DWORD)) return scheitert(ERROR_INSUFFICIENT_BUFFER);
    const DWORD revision = acl->AclRevision;
    std::memcpy(information, &revision, sizeof revision);
    return TRUE;
  }
  return scheitert(ERROR_INVALID_PARAMETER);
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (descriptor == nullptr) return scheitert(ERROR_INVALID_PARAMETER);
  if (revision != SECURITY_DESCRIPTOR_REVISION) return scheitert(ERROR_INVALID_PARAMETER);
  *static_cast<SECURITY_DESCRIPTOR*>(descriptor) = SECURITY_DESCRIPTOR{SECURITY_DESCRIPTOR_REVISION, 0, 0, nullptr,
                                                                       nullptr, nullptr, nullptr};
  return TRUE;
}

namespace {
// Checks only for null and the revision. Callers that store pointers must themselves refuse a
// self-relative descriptor, whose parts are given as offsets.
SECURITY_DESCRIPTOR* absolut(PSECURITY_DESCRIPTOR descriptor) {
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (sd == nullptr || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  return sd;
}
}  // namespace

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
  auto* sd = absolut(descriptor);
  if (sd == nullptr) return FALSE;
  if (sd->Control & SE_SELF_RELATIVE) return scheitert(ERROR_INVALID_SECURITY_DESCR);
  // Only the pointer is stored, so the SID must outlive each use of the descriptor.
  // SetSecurityDescriptorDacl treats its ACL the same way.
  sd->Owner = owner;
  sd->Control = static_cast<WORD>((sd->Control & ~SE_OWNER_DEFAULTED) | (defaulted ? SE_OWNER_DEFAULTED : 0));
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted) {
  auto* sd = absolut(descriptor);
  if (sd == nullptr) return FALSE;
  if (sd->Control & SE_SELF_RELATIVE) return scheitert(ERROR_INVALID_SECURITY_DESCR);
  // Present with a null DACL and not present both leave the pointer null. The flag set below is
  // the only difference, and neueDatei decides by it.
  sd->Dacl = present ? dacl : nullptr;
  WORD control = sd->Control & static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (present) control |= SE_DACL_PRESENT;
  if (present && defaulted) control |= SE_DACL_DEFAULTED;
  sd->Control = control;
  return TRUE;
}

BOOL SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                  SECURITY_DESCRIPTOR_CONTROL bits) {
  auto* sd = absolut(descriptor);
  if (sd == nullptr) return FALSE;
  // Only the inheritance bits may be set this way.
  constexpr WORD erlaubt = 0x0100 | 0x0200 | 0x0400 | 0x0800 | SE_DACL_PROTECTED | 0x2000;
  if ((mask & ~erlaubt) != 0) return scheitert(ERROR_INVALID_PARAMETER);
  // Only bits named in the mask change, and bits outside it are ignored. Control 0x0004 with mask
  // and bits 0x1000 becomes 0x1004.
  sd->Control = static_cast<WORD>((sd->Control & ~mask) | (bits & mask));
  return TRUE;
}

BOOL GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL* control,
                                  LPDWORD revision) {
  auto* sd = absolut(descriptor);
  if (sd == nullptr) return FALSE;
  if (control == nullptr || revision == nullptr) return scheitert(ERROR_INVALID_PARAMETER);
  *control = sd->Control;
  *revision = sd->Revision;
  return TRUE;
}

// Errors are the return value here, not SetLastError. The owner and DACL pointers handed out lie
// inside the one block behind the descriptor, so the caller frees that block with LocalFree and
// must not use them afterwards.
DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID* owner, PSID* group,
                      PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
  if (type != SE_FILE_OBJECT || descriptor == nullptr) return ERROR_INVALID_PARAMETER;
  if (const auto fehler = Win32Ersatz::injizierterFehler("GetSecurityInfo")) return static_cast<DWORD>(*fehler);
  const int fd = Win32Ersatz::dateiDeskriptor(handle);
  if (fd < 0) return ERROR_INVALID_HANDLE;
  const auto d = beschreibe(fd, nullptr);
  if (!d) return ERROR_GEN_FAILURE;
  // The record is copied under the lock, so the block can be built without holding it and a
  // concurrent change cannot mix old and new parts.
  Schutz s;
  {
    std::lock_guard<std::mutex> sperre(schloss);
    s = schutzVon(*d);
  }
  // One block: the descriptor, then the owner, then the DACL.
  const std::size_t kopf = (sizeof(SECURITY_DESCRIPTOR) + 7) & ~std::size_t{7};
  // Rounded up to 4 so that the DACL behind the owner is aligned.
  const std::size_t besitzerBytes = (s.besitzer.size() + 3) & ~std::size_t{3};
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, kopf + besitzerBytes + s.dacl.size()));
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  auto* sd = reinterpret_cast<SECURITY_DESCRIPTOR*>(block);
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  // Room is reserved for both parts in any case, but a part that was not asked for keeps its null
  // pointer from the zeroed block.
  if (information & OWNER_SECURITY_INFORMATION) {
    std::memcpy(block + kopf, s.besitzer.data(), s.besitzer.size());
    sd->Owner = block + kopf;
  }
  if (information & DACL_SECURITY_INFORMATION) {
    std::memcpy(block + kopf + besitzerBytes, s.dacl.data(), s.dacl.size());
    sd->Dacl = reinterpret_cast<PACL>(block + kopf + besitzerBytes);
    sd->Control = static_cast<WORD>(SE_DACL_PRESENT | (s.geschuetzt ? SE_DACL_PROTECTED : 0));
  }
  if (owner) *owner = sd->Owner;
  // Neither a group nor a SACL is recorded for files, so both come back as null.
  if (group) *group = nullptr;
  if (dacl) *dacl = sd->Dacl;
  if (sacl) *sacl = nullptr;
  *descriptor = sd;
  return ERROR_SUCCESS;
}

DWORD SetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner, PSID,
                      PACL dacl, PACL) {
  if (type != SE_FILE_OBJECT) return ERROR_INVALID_PARAMETER;
  if (const auto fehler = Win32Ersatz::injizierterFehler("SetSecurityInfo")) return static_cast<DWORD>(*fehler);
  const int fd = Win32Ersatz::dateiDeskriptor(handle);
  if (fd < 0) return ERROR_INVALID_HANDLE;
  const auto d = beschreibe(fd, nullptr);
  if (!d) return ERROR_GEN_FAILURE;
  // Checked before the lock and before any change; a null DACL passes, as it stands for
  // unrestricted access.
  if ((information & DACL_SECURITY_INFORMATION) && dacl != nullptr && !belegt(dacl)) return ERROR_INVALID_ACL;
  std::lock_guard<std::mutex> sperre(schloss);
  Schutz& s = schutzVon(*d);
  // Only the owner may change anything; the owner stays who it is.
  if (!istEigene(s.besitzer)) return ERROR_ACCESS_DENIED;
  if (information & OWNER_SECURITY_INFORMATION) {
    if (!gueltig(static_cast<const BYTE*>(owner))) return ERROR_INVALID_SID;
    // Naming the current user as owner is accepted and changes nothing, while any other valid SID
    // is refused. This comes before the DACL step, so a refused owner leaves the DACL untouched.
    if (!istEigene(kopie(static_cast<const BYTE*>(owner)))) return ERROR_INVALID_OWNER;
  }
  if (information & DACL_SECURITY_INFORMATION) {
    s.dacl = dacl ? aclKopie(dacl) : baueAcl({{jeder(), FILE_ALL_ACCESS}});
    // The protection flags count only together with a DACL. With neither of them the earlier state
    // is kept.
    if (information & PROTECTED_DACL_SECURITY_INFORMATION) s.geschuetzt = true;
    if (information & UNPROTECTED_DACL_SECURITY_INFORMATION) s.geschuetzt = false;
  }
  return ERROR_SUCCESS;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  if (fileName == nullptr || *fileName == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string pfad = posixPfad(fileName);
  struct stat st {};
  // lstat looks at the link itself, so a link whose target is gone still has attributes.
  if (::lstat(pfad.c_str(), &st) != 0) {
    const int fehler = errno;
    if (fehler == ENOENT) {
      const auto schnitt = pfad.find_last_of('/');
      // The parent decides between a missing file and a missing path: "a" is looked up in ".",
      // "/a" in "/", and "/x/a" in "/x".
      const std::string ordner = schnitt == std::string::npos ? "." : schnitt == 0 ? "/" : pfad.substr(0, schnitt);
      struct stat o {};
      SetLastError(::stat(ordner.c_str(), &o) == 0 && S_ISDIR(o.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    } else {
      SetLastError(fehler == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    }
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat ziel {};
    // The target is consulted only to add the directory flag; a dangling link is reported as a
    // plain reparse point.
    const bool ordner = ::stat(pfad.c_str(), &ziel) == 0 && S_ISDIR(ziel.st_mode);
    return FILE_ATTRIBUTE_REPARSE_POINT | (ordner ? FILE_ATTRIBUTE_DIRECTORY : 0);
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return FILE_ATTRIBUTE_NORMAL;
}

BOOL SetEndOfFile(HANDLE file) {
  const int fd = Win32Ersatz::dateiDeskriptor(file);
  if (fd < 0) return scheitert(ERROR_INVALID_HANDLE);
  if (const auto fehler = Win32Ersatz::injizierterFehler("SetEndOfFile")) return scheitert(static_cast<DWORD>(*fehler));
  // The current position becomes the new length, so the file is cut there or extended with zeros
  // if the position lies beyond its end.
  const off_t hier = ::lseek(fd, 0, SEEK_CUR);
  if (hier < 0 || ::ftruncate(fd, hier) != 0) return scheitert(ERROR_ACCESS_DENIED);
  return TRUE;
}

namespace Win32Ersatz::Steuerung {

std::string eigeneSid() { return sidText(Win32Ersatz::eigeneSid()); }

namespace {
// Resolves the path and runs the change on its record with the lock held, so the callback must not
// take schloss again. It returns false without calling it when the path cannot be examined.
template <typename Aenderung>
bool aendere(const std::string& pfad, Aenderung&& aenderung) {
  const auto d = beschreibe(-1, pfad.c_str());
  if (!d) return false;
  std::lock_guard<std::mutex> sperre(schloss);
  return aenderung(schutzVon(*d));
}
}  // namespace

// Makes the file appear to belong to any given account. Once the owner is not the current user,
// SetSecurityInfo answers ERROR_ACCESS_DENIED.
bool setzeDateibesitzer(const std::string& pfad, const std::string& sid) {
  const auto bytes = sidAusText(sid);
  if (!bytes) return false;
  return aendere(pfad, [&](Schutz& s) {
    s.besitzer = *bytes;
    return true;
  });
}

bool setzeDateizugriff(const std::string& pfad, const std::vector<std::pair<std::string, unsigned long>>& erlaubt) {
  std::vector<std::pair<Bytes, DWORD>> eintraege;
  for (const auto& [text, maske] : erlaubt) {
    const auto sid = sidAusText(text);
    // All SIDs are parsed before the record is touched, so one malformed text leaves the old DACL
    // in place. An empty list is accepted and gives a DACL without entries, which allows nothing.
    if (!sid) return false;
    eintraege.emplace_back(*sid, static_cast<DWORD>(maske));
  }
  return aendere(pfad, [&](Schutz& s) {
    s.dacl = baueAcl(eintraege);
    s.geschuetzt = false;
    return true;
  });
}

// Reports the record in readable form, working on a copy so that the lock is not held while the
// text is built. A file without a record gets its defaults through this call.
std::optional<Dateischutz> dateischutz(const std::string& pfad) {
  const auto d = beschreibe(-1, pfad.c_str());
  if (!d) return std::nullopt;
  Schutz s;
  {
    std::lock_guard<std::mutex> sperre(schloss);
    s = schutzVon(*d);
  }
  Dateischutz ergebnis;
  ergebnis.besitzer = sidText(s.besitzer.data());
  ergebnis.geschuetzt = s.geschuetzt;
  auto* acl = reinterpret_cast<ACL*>(s.dacl.data());
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    LPVOID ace = nullptr;
    if (!GetAce(acl, i, &ace)) break;
    ACCESS_ALLOWED_ACE eintrag{};
    // Only header and mask are copied, because the SID that follows varies in length and is read
    // in place from aceKopf onwards.
    std::memcpy(&eintrag, ace, sizeof(ACE_HEADER) + sizeof(ACCESS_MASK));
    const auto* sid = static_cast<const BYTE*>(ace) + aceKopf;
    ergebnis.eintraege.push_back({sidText(sid), eintrag.Mask, eintrag.Header.AceType == ACCESS_ALLOWED_ACE_TYPE});
  }
  return ergebnis;
}

}  // namespace Win32Ersatz::Steuerung
