#pragma once
/* Protected and careful files for the client's storage: sealing with the
 * signed-in user's data protection, writes that complete on disk or leave
 * nothing, renames that reach the disk before they return, capped reads,
 * deletes that treat an absent file as done, a wiping delete for small
 * secret files, and the name of the desktop that receives input.
 *
 * Every function returns a Win32 error code, 0 for success, and
 * ERROR_INVALID_PARAMETER for bad arguments before any system call. When the
 * system reports a failure without a code, a fixed one stands in
 * (ERROR_INVALID_DATA data protection; ERROR_ACCESS_DENIED opening, creating,
 * renaming, deleting, opening the input desktop; ERROR_READ_FAULT size
 * queries and reads; ERROR_WRITE_FAULT writes and flushes;
 * ERROR_INSUFFICIENT_BUFFER the desktop name). ERROR_NOT_ENOUGH_MEMORY is "no
 * memory", ERROR_FILE_TOO_LARGE "file above the cap". Nothing logs, keeps
 * state or shows anything; any thread.
 *
 * Paths are NUL-terminated UTF-16. Buffers handed out (at least one byte
 * even when empty) belong to the caller, who releases them with trws_frei and
 * the length that came with them. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Seals `laenge` (1 .. 2^31-1) bytes for the signed-in user; `zweck` (may be
 * empty) is mixed in and must be given again to unseal. */
uint32_t trws_versiegle(const uint8_t* klartext, size_t laenge, const uint8_t* zweck, size_t zweck_laenge,
                        uint8_t** siegel, size_t* siegel_laenge);
uint32_t trws_oeffne(const uint8_t* siegel, size_t laenge, const uint8_t* zweck, size_t zweck_laenge,
                     uint8_t** klartext, size_t* klartext_laenge);
/* Zeroes `laenge` bytes, then frees; null does nothing. */
void trws_frei(uint8_t* puffer, size_t laenge);

/* Renames with write-through; replaces `nach` only when `ersetzen` is non-zero. */
uint32_t trws_benenne_um(const uint16_t* von, const uint16_t* nach, int ersetzen);
/* Reads a whole file of at most `hoechstens` bytes (ERROR_FILE_TOO_LARGE
 * above that). The length is what was actually read. */
uint32_t trws_lies_datei(const uint16_t* pfad, size_t hoechstens, uint8_t** daten, size_t* laenge);
/* Creates a file that must not exist yet, writes all bytes and flushes;
 * after any failure no file of that name is left (an existing one is never
 * touched: the create fails with ERROR_FILE_EXISTS). */
uint32_t trws_schreibe_neu(const uint16_t* pfad, const uint8_t* daten, size_t laenge);
/* A file or folder that is not there counts as deleted. */
uint32_t trws_loesche_datei(const uint16_t* pfad);
/* Overwrites a file of up to 1 MiB with zeros and flushes (`ueberschrieben`
 * 1 when all of that worked), then deletes it; returns the delete's result,
 * 0 when absent. */
uint32_t trws_tilge_datei(const uint16_t* pfad, int* ueberschrieben);
/* The name of the desktop that receives input, in `zeichen` (at least 2)
 * UTF-16 units; the last unit is always set to 0 once the desktop opened. */
uint32_t trws_eingabedesktop(uint16_t* name, size_t zeichen);

#ifdef __cplusplus
}
#endif
