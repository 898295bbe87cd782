/*
 * Carries out the Win32 file calls on POSIX descriptors. CreateFileW translates the path, opens
 * the file, may lock it for its share mode, and enters descriptor and access rights in a
 * mutex-guarded table keyed by handle. Reading, writing, size, type and flush calls fetch that
 * entry through finde(); closing the handle removes it. Moving and deleting work on paths and
 * first probe for locks with gehalten(). Errors are turned from errno into Windows codes and left
 * in the last error.
 */
#include "Win32Ersatz/Datei.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Win32Ersatz/Griffe.h"
#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Maschine.h"
#include "Win32Ersatz/Sicherheit.h"

namespace {

// The rights are kept so that ReadFile, WriteFile and FlushFileBuffers can refuse a handle before
// touching the descriptor.
struct Offen {
  int fd;
  bool lesen;
  bool schreiben;
};

std::mutex schloss;
std::unordered_map<std::uintptr_t, Offen>& offene() {
  static auto* tabelle = new std::unordered_map<std::uintptr_t, Offen>;  // handles may outlive statics
  return *tabelle;
}

// Copies the entry out, so the table's lock is not held during I/O and a blocking read does not
// stall other handles.
bool finde(HANDLE griff, Offen& offen) {
  std::lock_guard<std::mutex> sperre(schloss);
  auto it = offene().find(reinterpret_cast<std::uintptr_t>(griff));
  if (it == offene().end()) return false;
  offen = it->second;
  return true;
}

// A Windows path as a POSIX one: UTF-8, "\" as "/".
std::string posixPfad(LPCWSTR pfad) {
  std::string ergebnis;
  for (; *pfad; ++pfad) {
    auto cp = static_cast<unsigned long>(*pfad);
    if (cp == '\\') cp = '/';
    // Every element is taken as a whole code point. Surrogates and values above 0x10FFFF have no
    // UTF-8 form and become U+FFFD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      ergebnis += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // Two-byte case, for example U+00FC: 0xC0 | 3 gives C3 and 0x80 | 0x3C gives BC.
      ergebnis += static_cast<char>(0xC0 | (cp >> 6));
      ergebnis += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      ergebnis += static_cast<char>(0xE0 | (cp >> 12));
      ergebnis += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      ergebnis += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      ergebnis += static_cast<char>(0xF0 | (cp >> 18));
      ergebnis += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      ergebnis += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      ergebnis += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return ergebnis;
}

// "a/b.txt" gives "a", "/x" gives "/", and "x" gives ".". Expects a path already converted to
// forward slashes.
std::string ordnerVon(const std::string& pfad) {
  const auto schnitt = pfad.find_last_of('/');
  if (schnitt == std::string::npos) return ".";
  return schnitt == 0 ? "/" : pfad.substr(0, schnitt);
}

bool istOrdner(const std::string& pfad) {
  struct stat st {};
  return ::stat(pfad.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Windows code for an errno of a call on `pfad`.
DWORD fehlerVon(int fehler, const std::string& pfad) {
  switch (fehler) {
    // ENOENT does not say which part is missing, so the parent folder decides: if it exists, the
    // file is missing, otherwise the path is.
    case ENOENT: return istOrdner(ordnerVon(pfad)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_ACCESS_DENIED;  // read on a write-only handle and the like
    default: return ERROR_GEN_FAILURE;
  }
}

BOOL scheitert(DWORD code) {
  SetLastError(code);
  return FALSE;
}

bool injiziert(const char* aufruf) {
  if (auto fehler = Win32Ersatz::injizierterFehler(aufruf)) {
    SetLastError(static_cast<DWORD>(*fehler));
    return true;
  }
  return false;
}

// Whether another handle holds the file; open handles never share deleting,
// so such a file can be neither deleted nor renamed.
bool gehalten(const std::string& pfad) {
  // O_NONBLOCK keeps the probe from waiting on a FIFO. A file that cannot be opened counts as not
  // held, and the caller's own rename or unlink then reports the error.
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock frage {};
  // Asks whether a write lock on the whole file (start and length 0) would conflict, which both
  // read and write locks do. The query itself takes no lock.
  frage.l_type = F_WRLCK;
  frage.l_whence = SEEK_SET;
  const bool ja = ::fcntl(fd, F_OFD_GETLK, &frage) == 0 && frage.l_type != F_UNLCK;
  ::close(fd);
  return ja;
}

// Syncing the folder puts a changed directory entry on disk. This is best effort: failures are not
// reported.
void ordnerSichern(const std::string& ordner) {
  const int fd = ::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, struct _SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
  if (fileName == nullptr || *fileName == 0 || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (access & (GENERIC_READ | GENERIC_WRITE)) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (injiziert("CreateFileW")) return INVALID_HANDLE_VALUE;
  const std::string pfad = posixPfad(fileName);
  const bool lesen = (access & GENERIC_READ) != 0;
  const bool schreiben = (access & GENERIC_WRITE) != 0;
  int flags = O_CLOEXEC | (lesen && schreiben ? O_RDWR : schreiben ? O_WRONLY : O_RDONLY);
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    // OPEN_EXISTING and TRUNCATE_EXISTING add no creation flag, so a missing file fails with
    // ENOENT.
    default: break;
  }
  // A symbolic link opened as itself is not modelled: it cannot be opened.
  if (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) flags |= O_NOFOLLOW;
  // Must be asked before the open, which may create the file. The answer decides whether neueDatei
  // runs and whether ERROR_ALREADY_EXISTS is set.
  const bool schonDa = ::access(pfad.c_str(), F_OK) == 0;
  // Never wait in the open itself (a FIFO without a writer would); reads
  // block again afterwards.
  const int fd = ::open(pfad.c_str(), flags | O_NONBLOCK, 0600);
  if (fd < 0) {
    // Under O_NOFOLLOW, ELOOP is what a symbolic link as the last path component yields.
    SetLastError(errno == ELOOP ? ERROR_CANT_ACCESS_FILE : fehlerVon(errno, pfad));
    return INVALID_HANDLE_VALUE;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st {};
  // POSIX lets a folder be opened for reading, so folders are turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const bool teiltAlles = (shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == (FILE_SHARE_READ | FILE_SHARE_WRITE);
  // These locks belong to the open file description, so two handles in one process can conflict as
  // well. The request does not wait, and closing the descriptor releases the lock.
  if (!teiltAlles) {
    struct flock sperre {};
    sperre.l_type = (schreiben || (shareMode & FILE_SHARE_READ) == 0) ? F_WRLCK : F_RDLCK;
    sperre.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &sperre) != 0) {
      ::close(fd);
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  }
  // Emptying waits until the lock is settled, which is why O_TRUNC is not among the open flags: an
  // open refused for sharing must leave the contents intact.
  if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && ::ftruncate(fd, 0) != 0) {
    // The code is taken before close(), which may overwrite errno.
    const DWORD code = fehlerVon(errno, pfad);
    ::close(fd);
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
  }
  // The security attributes are applied only to a file that was not there before; an existing one
  // keeps its own.
  if (!schonDa && (flags & O_CREAT)) Win32Ersatz::neueDatei(fd, security);
  // The close action needs the handle's value, which exists only after neuerGriff returns. The
  // shared cell bridges this and is filled just below.
  auto wert = std::make_shared<std::uintptr_t>(0);
  HANDLE griff = Win32Ersatz::neuerGriff([fd, wert] {
    {
      // The entry goes before the descriptor is closed. The system may reuse the number at once,
      // and a late lookup would then reach a different file.
      std::lock_guard<std::mutex> sperre(schloss);
      offene().erase(*wert);
    }
    ::close(fd);
  });
  {
    std::lock_guard<std::mutex> sperre(schloss);
    *wert = reinterpret_cast<std::uintptr_t>(griff);
    offene()[*wert] = Offen{fd, lesen, schreiben};
  }
  // As on Windows: the last error tells whether an existing file was opened.
  SetLastError((disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && schonDa ? ERROR_ALREADY_EXISTS : 0);
  return griff;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
  Offen offen{};
  if (size == nullptr) return scheitert(ERROR_INVALID_PARAMETER);
  if (!finde(file, offen)) return scheitert(ERROR_INVALID_HANDLE);
  if (injiziert("GetFileSizeEx")) return FALSE;
  struct stat st {};
  if (::fstat(offen.fd, &st) != 0) return scheitert(fehlerVon(errno, ""));
  size->QuadPart = static_cast<LONGLONG>(st.st_size);
  return TRUE;
}

DWORD GetFileType(HANDLE file) {
  Offen offen{};
  if (!finde(file, offen)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  struct stat st {};
  if (::fstat(offen.fd, &st) != 0) {
    SetLastError(fehlerVon(errno, ""));
    return FILE_TYPE_UNKNOWN;
  }
  // Clears the last error so that FILE_TYPE_UNKNOWN as a real answer can be told from a failure.
  SetLastError(0);
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  Offen offen{};
  if (overlapped != nullptr || (buffer == nullptr && toRead > 0)) return scheitert(ERROR_INVALID_PARAMETER);
  // Zeroed before the remaining checks, so a call that fails from here on reports no bytes.
  if (read != nullptr) *read = 0;
  if (!finde(file, offen)) return scheitert(ERROR_INVALID_HANDLE);
  if (!offen.lesen) return scheitert(ERROR_ACCESS_DENIED);
  if (injiziert("ReadFile")) return FALSE;
  ssize_t n;
  // A signal that interrupts the read before any data arrives is not an error; the call is
  // repeated.
  do {
    n = ::read(offen.fd, buffer, toRead);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return scheitert(fehlerVon(errno, ""));
  // At the end of the file this is TRUE with a count of 0. A pipe may deliver fewer bytes than
  // asked for, so callers must use the count.
  if (read != nullptr) *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  Offen offen{};
  if (overlapped != nullptr || (buffer == nullptr && toWrite > 0)) return scheitert(ERROR_INVALID_PARAMETER);
  if (written != nullptr) *written = 0;
  if (!finde(file, offen)) return scheitert(ERROR_INVALID_HANDLE);
  if (!offen.schreiben) return scheitert(ERROR_ACCESS_DENIED);
  if (injiziert("WriteFile")) return FALSE;
  ssize_t n;
  do {
    n = ::write(offen.fd, buffer, toWrite);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return scheitert(fehlerVon(errno, ""));
  // One write() may take only part of the buffer and still return TRUE, so callers must compare
  // the count with toWrite.
  if (written != nullptr) *written = static_cast<DWORD>(n);
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  Offen offen{};
  if (!finde(file, offen)) return scheitert(ERROR_INVALID_HANDLE);
  // Flushing needs write access, as on Windows, although fsync itself would accept a read-only
  // descriptor.
  if (!offen.schreiben) return scheitert(ERROR_ACCESS_DENIED);
  if (injiziert("FlushFileBuffers")) return FALSE;
  if (::fsync(offen.fd) != 0) return scheitert(fehlerVon(errno, ""));
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
  if (existingFileName == nullptr || newFileName == nullptr ||
      (flags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) != 0) {
    return scheitert(ERROR_INVALID_PARAMETER);
  }
  if (injiziert("MoveFileExW")) return FALSE;
  const std::string von = posixPfad(existingFileName);
  const std::string nach = posixPfad(newFileName);
  // A missing source is reported here against its own folder; later errors are judged by the
  // target's path.
  if (::access(von.c_str(), F_OK) != 0) return scheitert(fehlerVon(errno, von));
  if (gehalten(von)) return scheitert(ERROR_SHARING_VIOLATION);
  if (flags & MOVEFILE_REPLACE_EXISTING) {
    // rename() could replace an empty folder with another folder, so an existing target folder is
    // refused beforehand.
    if (istOrdner(nach)) return scheitert(ERROR_ACCESS_DENIED);
    if (::rename(von.c_str(), nach.c_str()) != 0) return scheitert(fehlerVon(errno, nach));
  } else if (::renameat2(AT_FDCWD, von.c_str(), AT_FDCWD, nach.c_str(), RENAME_NOREPLACE) != 0) {
    // Handled apart because fehlerVon would turn EEXIST into ERROR_FILE_EXISTS.
    if (errno == EEXIST) return scheitert(ERROR_ALREADY_EXISTS);
    // Only EINVAL and ENOSYS, meaning the no-replace rename is unsupported, go on to the hard
    // link; other errors end the call.
    if (errno != EINVAL && errno != ENOSYS) return scheitert(fehlerVon(errno, nach));
    // A file system without no-replace renames: a hard link cannot replace either.
    if (::link(von.c_str(), nach.c_str()) != 0) {
      return scheitert(errno == EEXIST ? static_cast<DWORD>(ERROR_ALREADY_EXISTS) : fehlerVon(errno, nach));
    }
    ::unlink(von.c_str());
  }
  // Syncs the folders, not the file's contents; those need FlushFileBuffers beforehand. Moving a/x
  // to b/x syncs b and then a, while a move within one folder syncs once.
  if (flags & MOVEFILE_WRITE_THROUGH) {
    ordnerSichern(ordnerVon(nach));
    if (ordnerVon(von) != ordnerVon(nach)) ordnerSichern(ordnerVon(von));
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
  if (fileName == nullptr) return scheitert(ERROR_INVALID_PARAMETER);
  if (injiziert("DeleteFileW")) return FALSE;
  const std::string pfad = posixPfad(fileName);
  if (istOrdner(pfad)) return scheitert(ERROR_ACCESS_DENIED);
  // unlink() would remove a locked file without complaint, so the sharing rule has to be checked
  // first.
  if (gehalten(pfad)) return scheitert(ERROR_SHARING_VIOLATION);
  if (::unlink(pfad.c_str()) != 0) return scheitert(fehlerVon(errno, pfad));
  return TRUE;
}

// The descriptor still belongs to the handle and is closed with it, so the caller must not close
// it. An unknown handle gives -1 and leaves the last error alone.
int Win32Ersatz::dateiDeskriptor(HANDLE datei) {
  Offen offen{};
  return finde(datei, offen) ? offen.fd : -1;
}
