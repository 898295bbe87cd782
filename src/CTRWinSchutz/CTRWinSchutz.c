/*
 * Seals and opens buffers with Windows data protection, handles storage files and reads the input
 * desktop's name. Public functions check arguments, turn paths into wide text with breit, make the
 * system call and map its failure to a code through fehler_oder. Sealing and opening share schutz,
 * which hands the system's result to uebernimm. Sealed, opened and file buffers all come from
 * malloc, so trws_frei releases any of them. The wiping delete overwrites first and then ends in
 * the plain delete.
 */
#include "CTRWinSchutz/CTRWinSchutz.h"

#include <stdlib.h>
#include <string.h>

#include <Win32.h>

/* Caps lengths at 2147483647, so the narrowing casts to DWORD in schutz and trws_schreibe_neu lose
   nothing. */
#define GROESSTE_LAENGE 0x7FFFFFFFu
#define GROESSTE_TILGUNG 1048576
#define NULL_BLOCK 4096

/* Zero-initialized as a static, this is the source block for every overwrite; a file at the
   1048576-byte limit takes 256 full writes of it. */
static const uint8_t nullen[NULL_BLOCK];
static const WCHAR beschreibung[] = L"Trelvani";

/* The thread's last Windows error, or `ersatz` when the system set none. */
static uint32_t fehler_oder(uint32_t ersatz) {
  /* Must be read directly after the failing call, since later system calls may replace the
     thread's last error. */
  const DWORD code = GetLastError();
  return code != 0 ? (uint32_t)code : ersatz;
}

/* Zeroes in a way the compiler cannot drop. */
static void nulle(void* puffer, size_t laenge) {
  volatile uint8_t* p = (volatile uint8_t*)puffer;
  while (laenge-- > 0) *p++ = 0;
}

/* ---- UTF-16 at the wide calls ----
 * The wide calls take WCHAR text. Where WCHAR has 16 bits the units pass as
 * they are; where it is wider, they are widened to code points (unpaired
 * surrogates as U+FFFD). */

static int wchar_ist_utf16(void) { return sizeof(WCHAR) == sizeof(uint16_t); }

/* The path as WCHAR text; `*eigen` is set when the result was allocated here.
 * Null when out of memory. */
static const WCHAR* breit(const uint16_t* pfad, int* eigen) {
  *eigen = 0;
  /* The result is the caller's own memory here, so it lives only as long as `pfad`, and `*eigen`
     stays 0 to keep breit_frei from freeing it. */
  if (wchar_ist_utf16()) return (const WCHAR*)(const void*)pfad;
  size_t n = 0;
  while (pfad[n] != 0) ++n;
  /* One WCHAR per unit is enough because a surrogate pair shrinks to a single code point; the
     extra one holds the terminator. */
  WCHAR* ergebnis = (WCHAR*)malloc((n + 1) * sizeof(WCHAR));
  if (ergebnis == NULL) return NULL;
  size_t j = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = pfad[i];
    /* A pair is joined only when a low half really follows. D83D DE00 gives 0x10000 + (0x3D << 10)
       + 0x200 = 0x1F600, and the extra ++i skips the consumed low half. */
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && pfad[i + 1] >= 0xDC00 && pfad[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t)(pfad[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    ergebnis[j++] = (WCHAR)cp;
  }
  ergebnis[j] = 0;
  *eigen = 1;
  return ergebnis;
}

static void breit_frei(const WCHAR* text, int eigen) {
  if (eigen) free((void*)text);
}

/* ---- Data protection ---- */

/* Copies a result of the system into a buffer of ours, then zeroes and
 * releases the system's. */
static uint32_t uebernimm(DATA_BLOB* ergebnis, uint8_t** aus, size_t* aus_laenge) {
  uint32_t code = 0;
  const size_t n = ergebnis->cbData;
  /* malloc(0) may return null, which would look like a lack of memory, so an empty result still
     asks for one byte. */
  uint8_t* puffer = (uint8_t*)malloc(n > 0 ? n : 1);
  if (puffer == NULL) {
    code = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    if (n > 0) memcpy(puffer, ergebnis->pbData, n);
    *aus = puffer;
    *aus_laenge = n;
  }
  /* Runs whether or not our own allocation worked, so the system's copy, which is plaintext after
     unsealing, is wiped and released on both paths. */
  if (ergebnis->pbData != NULL) {
    nulle(ergebnis->pbData, n);
    LocalFree(ergebnis->pbData);
  }
  return code;
}

static uint32_t schutz(int versiegeln, const uint8_t* ein, size_t laenge, const uint8_t* zweck, size_t zweck_laenge,
                       uint8_t** aus, size_t* aus_laenge) {
  /* A null `zweck` is accepted only with length 0, while the input itself must hold at least one
     byte. */
  if (ein == NULL || laenge == 0 || laenge > GROESSTE_LAENGE || zweck_laenge > GROESSTE_LAENGE ||
      (zweck == NULL && zweck_laenge > 0) || aus == NULL || aus_laenge == NULL) {
    return ERROR_INVALID_PARAMETER;
  }
  /* DATA_BLOB has no const pointer, so the casts drop const; both blobs serve purely as inputs. */
  DATA_BLOB eingabe = {(DWORD)laenge, (BYTE*)(uintptr_t)ein};
  DATA_BLOB entropie = {(DWORD)zweck_laenge, (BYTE*)(uintptr_t)zweck};
  DATA_BLOB ergebnis = {0, NULL};
  /* An empty `zweck` becomes a null entropy pointer in both directions, so sealing and opening
     agree. The UI flag makes the call fail where it would otherwise show a prompt. */
  const BOOL ok =
      versiegeln ? CryptProtectData(&eingabe, beschreibung, zweck_laenge > 0 ? &entropie : NULL, NULL, NULL,
                                    CRYPTPROTECT_UI_FORBIDDEN, &ergebnis)
                 : CryptUnprotectData(&eingabe, NULL, zweck_laenge > 0 ? &entropie : NULL, NULL, NULL,
                                      CRYPTPROTECT_UI_FORBIDDEN, &ergebnis);
  /* Returns before uebernimm, so the caller's output variables keep their old values on failure. */
  if (!ok) return fehler_oder(ERROR_INVALID_DATA);
  return uebernimm(&ergebnis, aus, aus_laenge);
}

uint32_t trws_versiegle(const uint8_t* klartext, size_t laenge, const uint8_t* zweck, size_t zweck_laenge,
                        uint8_t** siegel, size_t* siegel_laenge) {
  return schutz(1, klartext, laenge, zweck, zweck_laenge, siegel, siegel_laenge);
}

uint32_t trws_oeffne(const uint8_t* siegel, size_t laenge, const uint8_t* zweck, size_t zweck_laenge,
                     uint8_t** klartext, size_t* klartext_laenge) {
  return schutz(0, siegel, laenge, zweck, zweck_laenge, klartext, klartext_laenge);
}

void trws_frei(uint8_t* puffer, size_t laenge) {
  if (puffer == NULL) return;
  /* Wipes exactly `laenge` bytes, so a length shorter than the one handed out would leave the rest
     readable in freed memory. */
  nulle(puffer, laenge);
  free(puffer);
}

/* ---- Files ---- */

uint32_t trws_benenne_um(const uint16_t* von, const uint16_t* nach, int ersetzen) {
  if (von == NULL || nach == NULL) return ERROR_INVALID_PARAMETER;
  int eigen_von, eigen_nach;
  const WCHAR* v = breit(von, &eigen_von);
  const WCHAR* n = breit(nach, &eigen_nach);
  uint32_t code = 0;
  /* Both conversions are tried before this check, so the cleanup below tests each pointer on its
     own and frees the one that succeeded. */
  if (v == NULL || n == NULL) {
    code = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    /* Without the replace flag an existing target makes the move fail. No copy flag is given, so a
       file cannot be moved to another volume this way. */
    const DWORD flags = ersetzen ? (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) : MOVEFILE_WRITE_THROUGH;
    if (!MoveFileExW(v, n, flags)) code = fehler_oder(ERROR_ACCESS_DENIED);
  }
  if (v != NULL) breit_frei(v, eigen_von);
  if (n != NULL) breit_frei(n, eigen_nach);
  return code;
}

/* Reads the open file `datei`; the caller owns and closes the handle, on
 * every path in one place. */
static uint32_t lies_offene_datei(HANDLE datei, size_t hoechstens, uint8_t** daten, size_t* laenge) {
  /* A pipe or device in the file's place would block the read: refused. */
  if (GetFileType(datei) != FILE_TYPE_DISK) return ERROR_BAD_FILE_TYPE;
  LARGE_INTEGER groesse;
  if (!GetFileSizeEx(datei, &groesse)) return fehler_oder(ERROR_READ_FAULT);
  /* The sign is tested first because the casts would turn a negative size into a huge one. A file
     of exactly `hoechstens` bytes passes; the SIZE_MAX test matters where size_t is narrower than
     64 bits. */
  if (groesse.QuadPart < 0 || (uint64_t)groesse.QuadPart > (uint64_t)hoechstens ||
      (uint64_t)groesse.QuadPart > (uint64_t)SIZE_MAX) {
    return ERROR_FILE_TOO_LARGE;
  }
  const size_t soll = (size_t)groesse.QuadPart;
  uint8_t* puffer = (uint8_t*)malloc(soll > 0 ? soll : 1);
  if (puffer == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  size_t gelesen = 0;
  while (gelesen < soll) {
    const size_t fehlt = soll - gelesen;
    DWORD diesmal = 0;
    /* ReadFile takes a DWORD count, so larger remainders are read in several rounds. */
    if (!ReadFile(datei, puffer + gelesen, fehlt > MAXDWORD ? MAXDWORD : (DWORD)fehlt, &diesmal, NULL)) {
      /* The code is saved before the buffer is wiped and freed, as the cleanup could change the
         last error. */
      const uint32_t code = fehler_oder(ERROR_READ_FAULT);
      trws_frei(puffer, soll);
      return code;
    }
    /* Zero bytes with success means end of file: the file ended before the queried size, and
       `gelesen` reports the shorter length. */
    if (diesmal == 0) break;
    gelesen += diesmal;
  }
  *daten = puffer;
  *laenge = gelesen;
  return 0;
}

uint32_t trws_lies_datei(const uint16_t* pfad, size_t hoechstens, uint8_t** daten, size_t* laenge) {
  if (pfad == NULL || daten == NULL || laenge == NULL) return ERROR_INVALID_PARAMETER;
  int eigen;
  const WCHAR* p = breit(pfad, &eigen);
  if (p == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  /* Other readers may share the file, but opening it for writing or deleting fails while this
     handle is open. */
  HANDLE datei = CreateFileW(p, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  const uint32_t offen_code = datei == INVALID_HANDLE_VALUE ? fehler_oder(ERROR_ACCESS_DENIED) : 0;
  breit_frei(p, eigen);
  if (offen_code != 0) return offen_code;
  const uint32_t code = lies_offene_datei(datei, hoechstens, daten, laenge);
  CloseHandle(datei);
  return code;
}

uint32_t trws_schreibe_neu(const uint16_t* pfad, const uint8_t* daten, size_t laenge) {
  if (pfad == NULL || laenge > GROESSTE_LAENGE || (daten == NULL && laenge > 0)) return ERROR_INVALID_PARAMETER;
  int eigen;
  const WCHAR* p = breit(pfad, &eigen);
  if (p == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  /* CREATE_NEW makes the existence check and the creation one step, and share mode 0 keeps others
     from opening the half-written file. */
  HANDLE datei = CreateFileW(p, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  /* Leaves without deleting: this call created nothing, so a file at the path belongs to someone
     else. */
  if (datei == INVALID_HANDLE_VALUE) {
    const uint32_t code = fehler_oder(ERROR_ACCESS_DENIED);
    breit_frei(p, eigen);
    return code;
  }
  uint32_t code = 0;
  size_t geschrieben = 0;
  while (geschrieben < laenge) {
    DWORD diesmal = 0;
    /* A write that succeeds with zero bytes counts as a failure, because the loop would otherwise
       never end. */
    if (!WriteFile(datei, daten + geschrieben, (DWORD)(laenge - geschrieben), &diesmal, NULL) || diesmal == 0) {
      code = fehler_oder(ERROR_WRITE_FAULT);
      break;
    }
    geschrieben += diesmal;
  }
  if (code == 0 && !FlushFileBuffers(datei)) code = fehler_oder(ERROR_WRITE_FAULT);
  /* The handle shares nothing, so DeleteFileW would hit a sharing violation if it ran before this
     close. `p` is kept until after the delete for the same path. */
  CloseHandle(datei);
  if (code != 0) DeleteFileW(p);
  breit_frei(p, eigen);
  return code;
}

uint32_t trws_loesche_datei(const uint16_t* pfad) {
  if (pfad == NULL) return ERROR_INVALID_PARAMETER;
  int eigen;
  const WCHAR* p = breit(pfad, &eigen);
  if (p == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  uint32_t code = 0;
  if (!DeleteFileW(p)) {
    code = fehler_oder(ERROR_ACCESS_DENIED);
    /* Mapping absence to 0 makes the delete repeatable: a second call for the same path succeeds
       too. */
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) code = 0;
  }
  breit_frei(p, eigen);
  return code;
}

uint32_t trws_tilge_datei(const uint16_t* pfad, int* ueberschrieben) {
  if (pfad == NULL) return ERROR_INVALID_PARAMETER;
  if (ueberschrieben != NULL) *ueberschrieben = 0;
  int eigen;
  const WCHAR* p = breit(pfad, &eigen);
  if (p == NULL) return ERROR_NOT_ENOUGH_MEMORY;
  /* OPEN_EXISTING keeps the current length and starts at offset 0, so the zeros go over the
     existing bytes; a truncating open would leave no size to cover. */
  HANDLE datei = CreateFileW(p, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  breit_frei(p, eigen);
  if (datei == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    /* Only absence ends the work here. Other open failures, such as a sharing conflict, still go
       on to the delete, with `ueberschrieben` left at 0. */
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return 0;
  } else {
    int getan = 0;
    LARGE_INTEGER groesse;
    /* A larger file, or one whose size cannot be read, skips the overwrite and is just deleted. An
       empty file skips the loop and reports 1 if the flush works. */
    if (GetFileSizeEx(datei, &groesse) && groesse.QuadPart >= 0 && groesse.QuadPart <= GROESSTE_TILGUNG) {
      getan = 1;
      LONGLONG rest = groesse.QuadPart;
      while (rest > 0) {
        /* 10000 bytes are written as 4096, 4096 and 1808. `rest` falls by what was really written,
           so a short write is continued. */
        const DWORD stueck = rest > NULL_BLOCK ? NULL_BLOCK : (DWORD)rest;
        DWORD diesmal = 0;
        if (!WriteFile(datei, nullen, stueck, &diesmal, NULL) || diesmal == 0) {
          getan = 0;
          break;
        }
        rest -= diesmal;
      }
      if (getan && !FlushFileBuffers(datei)) getan = 0;
    }
    /* Closed before the delete below, which the unshared handle would block. */
    CloseHandle(datei);
    if (ueberschrieben != NULL) *ueberschrieben = getan;
  }
  return trws_loesche_datei(pfad);
}

/* ---- Input desktop ---- */

/* The name of the open `desktop`; the caller closes it. */
static uint32_t desktopname(HDESK desktop, uint16_t* name, size_t zeichen) {
  uint32_t code = 0;
  if (wchar_ist_utf16()) {
    /* The size is passed in bytes, not units. */
    if (!GetUserObjectInformationW(desktop, UOI_NAME, name, (DWORD)(zeichen * sizeof(WCHAR)), NULL)) {
      code = fehler_oder(ERROR_INSUFFICIENT_BUFFER);
    }
  } else {
    /* Zero-filled, so units behind the name are copied as 0 in the loop below. */
    WCHAR* breiter = (WCHAR*)calloc(zeichen, sizeof(WCHAR));
    if (breiter == NULL) {
      code = ERROR_NOT_ENOUGH_MEMORY;
    } else if (!GetUserObjectInformationW(desktop, UOI_NAME, breiter, (DWORD)(zeichen * sizeof(WCHAR)), NULL)) {
      code = fehler_oder(ERROR_INSUFFICIENT_BUFFER);
    } else {
      for (size_t i = 0; i < zeichen; ++i) {
        const uint32_t cp = (uint32_t)breiter[i];
        /* Gives one unit per character: code points above 0xFFFF become U+FFFD instead of a
           surrogate pair, so `name` cannot overflow. */
        name[i] = cp > 0xFFFF ? 0xFFFD : (uint16_t)cp;
      }
    }
    free(breiter);
  }
  /* Ends the text on failure paths too, and relies on the caller having refused a size of 0. */
  name[zeichen - 1] = 0;
  return code;
}

uint32_t trws_eingabedesktop(uint16_t* name, size_t zeichen) {
  /* The upper bound keeps the byte count within a DWORD: with 2-byte WCHAR, at most 1073741823
     units, or 2147483646 bytes. */
  if (name == NULL || zeichen < 2 || zeichen > GROESSTE_LAENGE / sizeof(WCHAR)) return ERROR_INVALID_PARAMETER;
  HDESK desktop = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (desktop == NULL) return fehler_oder(ERROR_ACCESS_DENIED);
  const uint32_t code = desktopname(desktop, name, zeichen);
  CloseDesktop(desktop);
  return code;
}
