#pragma once
// kernel32 file calls over POSIX files. Paths are Windows paths: "\" and "/"
// both separate folders. Files are created owner-only, as in the user's own
// profile folder.
//
// Sharing is modelled with open-file-description locks, which every open of
// the stand-in honours (within one process too): a handle that may write, or
// that lets others do less than read, holds the file alone; one that only
// reads and lets others read shares it with such readers; one that lets
// others read and write holds nothing. A conflicting open fails with
// ERROR_SHARING_VIOLATION, and so does deleting or renaming a file that any
// handle holds (handles never share deleting).
//
// Plain C as well: the small C modules call these.
#include "Win32Ersatz/Typen.h"

#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_FILE_EXISTS 80L
#define ERROR_DISK_FULL 112L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_BAD_FILE_TYPE 222L

#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008

typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;
struct _SECURITY_ATTRIBUTES;  // Mutex.h; its descriptor: Sicherheit.h

#ifdef __cplusplus
extern "C" {
#endif

// A file created here takes the owner and DACL of `security`'s descriptor
// (Sicherheit.h); FILE_FLAG_OPEN_REPARSE_POINT makes a symbolic link fail
// with ERROR_CANT_ACCESS_FILE instead of being followed. Opening never waits (a
// named pipe without a writer opens at once, as on Windows). Opening a folder fails
// with ERROR_ACCESS_DENIED. A missing file gives ERROR_FILE_NOT_FOUND, a
// missing folder on the way ERROR_PATH_NOT_FOUND; CREATE_NEW on an existing
// name ERROR_FILE_EXISTS.
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD shareMode, struct _SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
// FILE_TYPE_DISK for a plain file, FILE_TYPE_CHAR for a device, FILE_TYPE_PIPE
// for a pipe or socket; FILE_TYPE_UNKNOWN (ERROR_INVALID_HANDLE) otherwise.
DWORD GetFileType(HANDLE file);
// Synchronous only (overlapped must be null). A read at the end succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
BOOL FlushFileBuffers(HANDLE file);
// Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced
// (ERROR_ALREADY_EXISTS), atomically. MOVEFILE_WRITE_THROUGH returns only
// once the rename is on the disk.
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
// A folder gives ERROR_ACCESS_DENIED.
BOOL DeleteFileW(LPCWSTR fileName);
BOOL CloseHandle(HANDLE handle);

#ifdef __cplusplus
}
#endif
