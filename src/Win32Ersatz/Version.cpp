/*
 * Answers version queries from state held in the process; no file or kernel call is involved. One
 * state object, guarded by its own mutex, holds an optional file version record and three system
 * version numbers. The query functions read it and the functions in Win32Ersatz::Steuerung
 * overwrite it. A caller asks for the block size, has a buffer of that size filled, then lets
 * VerQueryValueW point into it.
 */
#include "Win32Ersatz/Version.h"

#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Steuerung.h"

// The program's own version resource: a program that carries one links
// this table (four numbers, the file version); test programs do not.
extern "C" __attribute__((weak)) const unsigned short trelvani_versionsressource[4];

namespace {

// Two 16-bit parts share a DWORD, the first in the high half: {1, 2, 3, 4} gives 0x00010002 for MS
// and 0x00030004 for LS. Fields not set here stay zero.
VS_FIXEDFILEINFO festeAngaben(const std::array<unsigned short, 4>& v) {
  VS_FIXEDFILEINFO f{};
  f.dwSignature = VS_FFI_SIGNATURE;
  f.dwStrucVersion = 0x00010000;
  f.dwFileVersionMS = (DWORD{v[0]} << 16) | v[1];
  f.dwFileVersionLS = (DWORD{v[2]} << 16) | v[3];
  f.dwProductVersionMS = f.dwFileVersionMS;
  f.dwProductVersionLS = f.dwFileVersionLS;
  return f;
}

std::optional<VS_FIXEDFILEINFO> eigeneRessource() {
  const unsigned short* v = trelvani_versionsressource;
  // The symbol is weak, so its address is null when nothing linked defines it. This test has to
  // come before the table is read.
  if (v == nullptr) return std::nullopt;
  return festeAngaben({v[0], v[1], v[2], v[3]});
}

struct Zustand {
  std::mutex sperre;
  std::optional<VS_FIXEDFILEINFO> datei = eigeneRessource();
  DWORD major = 10, minor = 0, build = 19045;
};

// Built at the first call, which the language makes thread-safe. Callers lock sperre before they
// touch the members.
Zustand& zustand() {
  static Zustand z;
  return z;
}

// A block as the stand-in lays it out: a marker and the fixed information.
constexpr DWORD blockMarke = 0x56455253;  // "VERS"
constexpr DWORD blockGroesse = sizeof(DWORD) + sizeof(VS_FIXEDFILEINFO);

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  auto& z = zustand();
  std::lock_guard<std::mutex> g(z.sperre);
  // Only a null name matters here; every other name gets the same record.
  if (fileName == nullptr || !z.datei) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return blockGroesse;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  auto& z = zustand();
  std::lock_guard<std::mutex> g(z.sperre);
  if (fileName == nullptr || data == nullptr || !z.datei) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (length < blockGroesse) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Copied bytewise, so the caller's buffer needs no particular alignment.
  std::memcpy(data, &blockMarke, sizeof blockMarke);
  std::memcpy(static_cast<char*>(data) + sizeof blockMarke, &*z.datei, sizeof(VS_FIXEDFILEINFO));
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr ||
      std::wstring(subBlock) != L"\\") {
    return FALSE;
  }
  DWORD marke = 0;
  std::memcpy(&marke, block, sizeof marke);
  // On success the result points into the caller's block, not to a copy, so it is valid only as
  // long as that block.
  if (marke != blockMarke) return FALSE;
  *buffer = const_cast<char*>(static_cast<const char*>(block) + sizeof marke);
  *length = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (info == nullptr) return static_cast<NTSTATUS>(0xC000000DL);  // STATUS_INVALID_PARAMETER
  auto& z = zustand();
  std::lock_guard<std::mutex> g(z.sperre);
  info->dwMajorVersion = z.major;
  info->dwMinorVersion = z.minor;
  info->dwBuildNumber = z.build;
  info->dwPlatformId = 2;
  info->szCSDVersion[0] = 0;
  return 0;
}

namespace Win32Ersatz::Steuerung {

void setzeDateiversion(std::optional<std::array<unsigned short, 4>> version) {
  auto& z = zustand();
  std::lock_guard<std::mutex> g(z.sperre);
  if (!version) {
    z.datei.reset();
    return;
  }
  z.datei = festeAngaben(*version);
}

void setzeSystemversion(unsigned long major, unsigned long minor, unsigned long build) {
  auto& z = zustand();
  std::lock_guard<std::mutex> g(z.sperre);
  z.major = major;
  z.minor = minor;
  z.build = build;
}

}  // namespace Win32Ersatz::Steuerung
