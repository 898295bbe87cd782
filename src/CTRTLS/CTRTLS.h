#pragma once
/* A narrow C interface over OpenSSL 3 for the transport: TLS 1.3 contexts
 * with the program's own certificate, one connection per socket with the
 * peer judged by its key pin instead of a certificate chain, exporter values,
 * the self-signed identity, and German one-line error texts.
 *
 * int functions: 0 success, -1 failure (unless noted). Handshake, read and
 * write steps: > 0 success, -2 wants to read, -3 wants to write, -4 closed,
 * -1 error. Pointer functions: NULL on failure. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t trtls_socket;
typedef struct trtls_ctx trtls_ctx;
typedef struct trtls_conn trtls_conn;

/* 0 when the 32-byte pin of the DER certificate was written. */
typedef int (*trtls_pin_rechner)(const uint8_t* der, uint64_t laenge, uint8_t* pin);
/* 1 accepts the peer with this 32-byte pin; anything else refuses it. */
typedef int (*trtls_pin_entscheider)(const uint8_t* pin, void* benutzer);

const char* trtls_bibliothek(void);
/* Set once, before the first context. */
void trtls_setze_pin_rechner(trtls_pin_rechner rechner);
int trtls_pin_aus_der(const uint8_t* der, uint64_t laenge, uint8_t* pin);
int trtls_pin_aus_der_openssl(const uint8_t* der, uint64_t laenge, uint8_t* pin);

/* A fresh P-256 identity as two NUL-terminated PEM texts (malloc'd; free
 * them with trtls_puffer_frei, which wipes them). */
int trtls_identitaet_erzeugen_pem(const char* cn, uint8_t** zertifikat_pem, uint64_t* zertifikat_laenge,
                                  uint8_t** schluessel_pem, uint64_t* schluessel_laenge, char* fehler,
                                  uint64_t fehler_laenge);
void trtls_puffer_frei(void* puffer, uint64_t laenge);
/* Writes the key (owner-only) and the certificate to files. */
int trtls_identitaet_erzeugen(const char* cn, const char* zertifikat_pfad, const char* schluessel_pfad, char* fehler,
                              uint64_t fehler_laenge);
/* 0 usable, 1 certificate unusable, 2 key unreadable (also an encrypted
 * one), 3 key does not match, -1 other. */
int trtls_identitaet_pruefen_pem(const uint8_t* zertifikat_pem, uint64_t zertifikat_laenge,
                                 const uint8_t* schluessel_pem, uint64_t schluessel_laenge);

/* For tests: replaces OpenSSL's ex-data index request (NULL restores it)
 * and forgets the index held so far. */
void trtls_setze_indexquelle(int (*quelle)(void));

trtls_ctx* trtls_ctx_neu(int ist_server, const char* zertifikat_pfad, const char* schluessel_pfad, char* fehler,
                         uint64_t fehler_laenge);
trtls_ctx* trtls_ctx_neu_pem(int ist_server, const uint8_t* zertifikat_pem, uint64_t zertifikat_laenge,
                             const uint8_t* schluessel_pem, uint64_t schluessel_laenge, char* fehler,
                             uint64_t fehler_laenge);
void trtls_ctx_frei(trtls_ctx* ctx);
int trtls_ctx_pin(const trtls_ctx* ctx, uint8_t* pin);      /* 32 bytes */
int trtls_ctx_punkt(const trtls_ctx* ctx, uint8_t* punkt);  /* 65 bytes */

/* Without an entscheider every peer is refused. Never closes the socket. */
trtls_conn* trtls_conn_neu(trtls_ctx* ctx, trtls_socket fd, trtls_pin_entscheider entscheider, void* benutzer);
void trtls_conn_frei(trtls_conn* conn);
int trtls_handschlag(trtls_conn* conn);
int trtls_lesen(trtls_conn* conn, uint8_t* puffer, int laenge);
int trtls_schreiben(trtls_conn* conn, const uint8_t* daten, int laenge);
/* One close_notify once the handshake has finished; does not wait. */
void trtls_schliessen(trtls_conn* conn);
int trtls_gegen_pin(const trtls_conn* conn, uint8_t* pin);
int trtls_pin_abgelehnt(const trtls_conn* conn);
int trtls_exporter(trtls_conn* conn, const char* etikett, uint8_t* aus, uint64_t laenge);
const char* trtls_version(const trtls_conn* conn);
const char* trtls_chiffre(const trtls_conn* conn);
const char* trtls_fehlertext(const trtls_conn* conn);
/* Frees OpenSSL's state of the calling thread; a connection thread calls it
 * last. A statically linked OpenSSL does not do this by itself on Windows. */
void trtls_faden_ende(void);

#ifdef __cplusplus
}
#endif
