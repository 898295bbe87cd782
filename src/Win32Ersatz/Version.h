#pragma once
// The program file's version resource and the operating system's version.
// The test driver (Steuerung.h) sets both. By default the program's file
// has the version resource the program was linked with (the client's build
// gives it the project's version; test programs have none) and the system is
// 10.0.19045.
#include "Win32Ersatz/Typen.h"

typedef UINT* PUINT;
typedef const void* LPCVOID;
typedef LONG NTSTATUS;

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// 0 with ERROR_RESOURCE_TYPE_NOT_FOUND when the file has no version resource.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// Only the root block "\" (the fixed file information) is known.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW, RTL_OSVERSIONINFOW, *PRTL_OSVERSIONINFOW;

// The true system version (no compatibility shim); 0 (success).
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info);
