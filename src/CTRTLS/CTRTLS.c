/*
 * Wraps OpenSSL so that two peers authenticate each other by a pin of their certificates instead
 * of by a chain. A context is built from a certificate and key, in files or in memory, and both
 * ways pass through ctx_roh and ctx_fertig, which fix TLS 1.3 and install the pin check. Each
 * connection stores itself in an ex-data slot of its SSL object, and during the handshake
 * zertifikat_pruefen finds it there, records the peer's pin and asks the caller's decision
 * function. Handshake, read and write clear the old error state first and then map OpenSSL's
 * outcome to the module's return codes. The ex-data slot, its source and the pin calculator are
 * shared by the whole process.
 */
#include "CTRTLS/CTRTLS.h"

/* Winsock's last-error calls come through the platform header. It goes
 * first: OpenSSL's headers undo the Windows names that clash with theirs. */
#include <Win32.h>

#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

/* pin and punkt describe the program's own certificate. ctx_fertig fills them once, and the
   getters just copy them out. */
struct trtls_ctx {
  SSL_CTX* ssl_ctx;
  int ist_server;
  uint8_t pin[32];
  /* Uncompressed P-256 point: one format byte and two 32-byte coordinates, 65 bytes in all. */
  uint8_t punkt[65];
};

/* State of one connection. Its address sits in the SSL object's ex-data, so it has to stay in
   place until the SSL object is freed. */
struct trtls_conn {
  SSL* ssl;
  trtls_pin_entscheider entscheider;
  void* benutzer;
  /* Set once gegen_pin holds a computed pin, whether or not the peer was then accepted. */
  int pin_gesehen;
  int pin_abgelehnt;
  uint8_t gegen_pin[32];
  /* Text of the latest failure or unclean close. A later success doesn't clear it, so it means
     something just after a failed call. */
  char fehler[256];
};

/* NULL selects the built-in OpenSSL calculation. The pointer is not atomic, so it must be in place
   before other threads compute pins. */
static trtls_pin_rechner pin_rechner = NULL;
/* The SSL ex-data slot for our connection; -1 until one was handed out. */
static _Atomic int conn_index = -1;

static int index_openssl(void) { return CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL, 0, NULL, NULL, NULL, NULL); }
static int (*_Atomic index_quelle)(void) = index_openssl;

/* The slot, requested once; -1 when OpenSSL hands none out (a later call
 * asks again). Two threads may both ask at first: one slot wins, the other
 * stays unused. */
static int conn_index_holen(void) {
  /* Fast path: once a slot is held, later calls don't ask OpenSSL again. */
  int index = atomic_load(&conn_index);
  if (index >= 0) return index;
  const int neu = atomic_load(&index_quelle)();
  if (neu < 0) return -1;
  /* If two threads obtain slots 4 and 5 and the first one stores 4, the second exchange fails and
     writes 4 into erwartet. Both then return 4, so connections and the verify callback agree on
     one slot. */
  int erwartet = -1;
  if (atomic_compare_exchange_strong(&conn_index, &erwartet, neu)) return neu;
  return erwartet;
}

void trtls_setze_indexquelle(int (*quelle)(void)) {
  /* The source is replaced before the index is forgotten. A thread that sees -1 from this reset
     therefore asks the new source. */
  atomic_store(&index_quelle, quelle != NULL ? quelle : index_openssl);
  atomic_store(&conn_index, -1);
}

static int netz_fehler(void) { return WSAGetLastError(); }
static void netz_fehler_loeschen(void) { WSASetLastError(0); }

/* Builds one line from the most specific cause available: OpenSSL's queue, then Winsock if
   mit_netz is set, then errno, else just the place. The queue is emptied on each path, even
   without a target buffer, so this failure can't colour a later call. */
static void fehler_sammeln_von(char* ziel, uint64_t laenge, const char* wo, int mit_netz) {
  if (ziel == NULL || laenge == 0) {
    ERR_clear_error();
    return;
  }
  /* Caps the size at 2^31-1, since snprintf reports its length as an int. Longer texts are cut and
     still NUL-terminated. */
  const size_t n = laenge > 0x7FFFFFFF ? 0x7FFFFFFF : (size_t)laenge;
  /* Takes the oldest queued error, usually the root cause; the ones after it are dropped by the
     clear at the end. */
  const unsigned long e = ERR_get_error();
  int code;
  if (e != 0) {
    char text[161];
    ERR_error_string_n(e, text, sizeof text);
    snprintf(ziel, n, "%s: %s", wo, text);
  } else if (mit_netz && (code = netz_fehler()) != 0) {
    snprintf(ziel, n, "%s: Winsock %d", wo, code);
  } else if (errno != 0) {
    snprintf(ziel, n, "%s: %s", wo, strerror(errno));
  } else {
    snprintf(ziel, n, "%s", wo);
  }
  ERR_clear_error();
}

static void fehler_sammeln(char* ziel, uint64_t laenge, const char* wo) { fehler_sammeln_von(ziel, laenge, wo, 0); }

/* ---- Library and pins ---- */

const char* trtls_bibliothek(void) { return OpenSSL_version(OPENSSL_VERSION); }

void trtls_setze_pin_rechner(trtls_pin_rechner rechner) { pin_rechner = rechner; }

/* The pin is the SHA-256 of the DER-encoded public key info, not of the whole certificate. A new
   certificate for the same key therefore keeps its pin. */
static int pin_von_openssl(X509* zertifikat, uint8_t* pin) {
  /* A NULL pointer makes i2d allocate the buffer itself, which is why it is released with
     OPENSSL_free. */
  unsigned char* der = NULL;
  const int laenge = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(zertifikat), &der);
  if (laenge <= 0) return -1;
  unsigned int groesse = 0;
  const int ok = EVP_Digest(der, (size_t)laenge, pin, &groesse, EVP_sha256(), NULL);
  OPENSSL_free(der);
  return ok == 1 && groesse == 32 ? 0 : -1;
}

/* Pin by the installed calculator, or by OpenSSL if there is none. The calculator receives the
   entire certificate as DER, whereas the fallback hashes the key part it extracts itself. */
static int pin_von(X509* zertifikat, uint8_t* pin) {
  if (zertifikat == NULL) return -1;
  if (pin_rechner == NULL) return pin_von_openssl(zertifikat, pin);
  unsigned char* der = NULL;
  const int laenge = i2d_X509(zertifikat, &der);
  if (laenge <= 0) return -1;
  const int ergebnis = pin_rechner(der, (uint64_t)laenge, pin);
  OPENSSL_free(der);
  return ergebnis == 0 ? 0 : -1;
}

/* Shared body of both public DER functions. With nur_openssl set the installed calculator is
   bypassed, so the two results can be compared. */
static int pin_aus_der(const uint8_t* der, uint64_t laenge, uint8_t* pin, int nur_openssl) {
  if (der == NULL || pin == NULL || laenge == 0 || laenge > 0x7FFFFFFF) return -1;
  /* d2i advances the pointer it is given, so it gets a copy. The limit of 2^31-1 above keeps the
     cast to long in range where long has 32 bits. */
  const unsigned char* p = der;
  X509* zertifikat = d2i_X509(NULL, &p, (long)laenge);
  if (zertifikat == NULL) {
    ERR_clear_error();
    return -1;
  }
  const int ergebnis = nur_openssl ? pin_von_openssl(zertifikat, pin) : pin_von(zertifikat, pin);
  X509_free(zertifikat);
  return ergebnis;
}

int trtls_pin_aus_der(const uint8_t* der, uint64_t laenge, uint8_t* pin) { return pin_aus_der(der, laenge, pin, 0); }
int trtls_pin_aus_der_openssl(const uint8_t* der, uint64_t laenge, uint8_t* pin) {
  return pin_aus_der(der, laenge, pin, 1);
}

/* ---- Identity ---- */

static int identitaet_bauen(const char* cn, EVP_PKEY** aus_schluessel, X509** aus_zertifikat, char* fehler,
                            uint64_t fehler_laenge) {
  /* Makes a key and a self-signed certificate for it. On success the caller owns both; on failure
     the output pointers stay untouched. */
  EVP_PKEY* schluessel = EVP_PKEY_Q_keygen(NULL, NULL, "EC", "P-256");
  X509* zertifikat = X509_new();
  if (schluessel == NULL || zertifikat == NULL) {
    fehler_sammeln(fehler, fehler_laenge, "Schlüssel erzeugen");
    goto fehlschlag;
  }
  unsigned char serie[8];
  if (RAND_bytes(serie, sizeof serie) != 1) {
    fehler_sammeln(fehler, fehler_laenge, "Zufall");
    goto fehlschlag;
  }
  /* Clearing the top bit keeps the serial positive and within eight DER bytes: a first byte of
     0xFF becomes 0x7F. */
  serie[0] &= 0x7F;
  BIGNUM* zahl = BN_bin2bn(serie, sizeof serie, NULL);
  X509_NAME* name = X509_get_subject_name(zertifikat);
  /* From here each step runs only if the previous ones succeeded, so a single check before signing
     covers them all. */
  int ok = zahl != NULL && BN_to_ASN1_INTEGER(zahl, X509_get_serialNumber(zertifikat)) != NULL;
  BN_free(zahl);
  /* Versions count from zero, so 2 means X.509 v3. */
  ok = ok && X509_set_version(zertifikat, 2) == 1;
  /* Valid from an hour ago, which tolerates a peer whose clock runs somewhat behind. */
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(zertifikat), -3600) != NULL;
  /* 315360000 seconds are 3650 days of 86400 seconds, about ten years. */
  ok = ok && X509_gmtime_adj(X509_getm_notAfter(zertifikat), 315360000L) != NULL;
  ok = ok && X509_set_pubkey(zertifikat, schluessel) == 1;
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, (const unsigned char*)(cn ? cn : ""), -1, -1, 0) == 1;
  /* Issuer equals subject, as self-signing requires. It must follow the CN entry, because the name
     is copied as it stands now. */
  ok = ok && X509_set_issuer_name(zertifikat, name) == 1;
  if (!ok || X509_sign(zertifikat, schluessel, EVP_sha256()) == 0) {
    fehler_sammeln(fehler, fehler_laenge, "Signieren");
    goto fehlschlag;
  }
  *aus_schluessel = schluessel;
  *aus_zertifikat = zertifikat;
  return 0;
/* Either pointer may still be NULL here; both free functions accept that. */
fehlschlag:
  EVP_PKEY_free(schluessel);
  X509_free(zertifikat);
  return -1;
}

/* Copies the BIO's contents into malloc'd memory with a NUL behind them. The reported length
   leaves the NUL out, and an empty BIO counts as failure. */
static uint8_t* bio_als_puffer(BIO* bio, uint64_t* laenge) {
  char* daten = NULL;
  const long n = BIO_get_mem_data(bio, &daten);
  if (n <= 0 || daten == NULL) return NULL;
  uint8_t* kopie = malloc((size_t)n + 1);
  if (kopie == NULL) return NULL;
  memcpy(kopie, daten, (size_t)n);
  kopie[n] = 0;
  *laenge = (uint64_t)n;
  return kopie;
}

/* Overwrites the contents before freeing, because this BIO held the private key in plain PEM. */
static void bio_wischen_frei(BIO* bio) {
  if (bio == NULL) return;
  char* daten = NULL;
  const long n = BIO_get_mem_data(bio, &daten);
  if (n > 0 && daten != NULL) OPENSSL_cleanse(daten, (size_t)n);
  BIO_free(bio);
}

int trtls_identitaet_erzeugen_pem(const char* cn, uint8_t** zertifikat_pem, uint64_t* zertifikat_laenge,
                                  uint8_t** schluessel_pem, uint64_t* schluessel_laenge, char* fehler,
                                  uint64_t fehler_laenge) {
  if (zertifikat_pem == NULL || zertifikat_laenge == NULL || schluessel_pem == NULL || schluessel_laenge == NULL) {
    return -1;
  }
  *zertifikat_pem = NULL;
  *schluessel_pem = NULL;
  /* Set to NULL before the first jump, so the cleanup at the end can run from any point. */
  EVP_PKEY* schluessel = NULL;
  X509* zertifikat = NULL;
  if (identitaet_bauen(cn, &schluessel, &zertifikat, fehler, fehler_laenge) != 0) return -1;
  int ergebnis = -1;
  BIO* zbio = BIO_new(BIO_s_mem());
  BIO* sbio = BIO_new(BIO_s_mem());
  if (zbio == NULL || sbio == NULL || PEM_write_bio_X509(zbio, zertifikat) != 1 ||
      PEM_write_bio_PrivateKey(sbio, schluessel, NULL, NULL, 0, NULL, NULL) != 1) {
    fehler_sammeln(fehler, fehler_laenge, "PEM schreiben");
    goto ende;
  }
  uint64_t zl = 0, sl = 0;
  uint8_t* z = bio_als_puffer(zbio, &zl);
  uint8_t* s = bio_als_puffer(sbio, &sl);
  if (z == NULL || s == NULL) {
    /* The key copy is wiped even on this path, while the certificate is public and just freed. The
       outputs are assigned only once both copies exist, so the caller never gets half an identity. */
    if (s != NULL) trtls_puffer_frei(s, sl);
    free(z);
    fehler_sammeln(fehler, fehler_laenge, "PEM kopieren");
    goto ende;
  }
  *zertifikat_pem = z;
  *zertifikat_laenge = zl;
  *schluessel_pem = s;
  *schluessel_laenge = sl;
  ergebnis = 0;
ende:
  BIO_free(zbio);
  /* The key BIO needs wiping as well, since the caller's buffer is a separate copy. */
  bio_wischen_frei(sbio);
  EVP_PKEY_free(schluessel);
  X509_free(zertifikat);
  return ergebnis;
}

/* Wipes laenge bytes before freeing, so the caller must pass the length it was given. The
   terminating NUL isn't part of it. */
void trtls_puffer_frei(void* puffer, uint64_t laenge) {
  if (puffer == NULL) return;
  OPENSSL_cleanse(puffer, (size_t)laenge);
  free(puffer);
}

/* The key file is created owner-only and made so if it existed. */
static BIO* schluesseldatei(const char* pfad) {
#ifdef _WIN32
  return BIO_new_file(pfad, "w");
#else
  /* O_NOFOLLOW refuses a symbolic link as the last path component, so the key isn't written
     through it to another place. O_CLOEXEC keeps the descriptor out of programs started later. */
  const int fd = open(pfad, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return NULL;
  /* The mode given to open applies only to a newly created file. An existing one with mode 0644
     would keep it, so it is set to 0600 before any key byte is written. */
  if (fchmod(fd, 0600) != 0) {
    close(fd);
    return NULL;
  }
  FILE* datei = fdopen(fd, "w");
  if (datei == NULL) {
    close(fd);
    return NULL;
  }
  /* BIO_CLOSE hands the stream to the BIO, and freeing the BIO closes it. Until then each failure
     path must close what it holds: first the descriptor, later the stream. */
  BIO* bio = BIO_new_fp(datei, BIO_CLOSE);
  if (bio == NULL) fclose(datei);
  return bio;
#endif
}

int trtls_identitaet_erzeugen(const char* cn, const char* zertifikat_pfad, const char* schluessel_pfad, char* fehler,
                              uint64_t fehler_laenge) {
  if (zertifikat_pfad == NULL || schluessel_pfad == NULL) return -1;
  EVP_PKEY* schluessel = NULL;
  X509* zertifikat = NULL;
  if (identitaet_bauen(cn, &schluessel, &zertifikat, fehler, fehler_laenge) != 0) return -1;
  int ergebnis = -1;
  /* Cleared so that the error text can't show an errno left by some earlier call. */
  errno = 0;
  BIO* sbio = schluesseldatei(schluessel_pfad);
  /* The flush belongs to the check: output is buffered, and a full disk may show up only here. */
  if (sbio == NULL || PEM_write_bio_PrivateKey(sbio, schluessel, NULL, NULL, 0, NULL, NULL) != 1 ||
      BIO_flush(sbio) != 1) {
    fehler_sammeln(fehler, fehler_laenge, "Schlüssel schreiben");
    BIO_free(sbio);
    goto ende;
  }
  BIO_free(sbio);
  errno = 0;
  BIO* zbio = BIO_new_file(zertifikat_pfad, "w");
  if (zbio == NULL || PEM_write_bio_X509(zbio, zertifikat) != 1 || BIO_flush(zbio) != 1) {
    fehler_sammeln(fehler, fehler_laenge, "Zertifikat schreiben");
    BIO_free(zbio);
    goto ende;
  }
  BIO_free(zbio);
  ergebnis = 0;
ende:
  EVP_PKEY_free(schluessel);
  X509_free(zertifikat);
  return ergebnis;
}

/* Password callback that reports failure. Without it OpenSSL would ask for a passphrase on the
   terminal; with it an encrypted key simply fails to load. */
static int kein_kennwort(char* puffer, int groesse, int schreiben, void* benutzer) {
  (void)puffer;
  (void)groesse;
  (void)schreiben;
  (void)benutzer;
  return -1;
}

/* System errors are packed differently from library errors, so they are mapped to ERR_LIB_SYS
   before the library field is read. */
static int fehler_bibliothek(unsigned long e) { return ERR_SYSTEM_ERROR(e) ? ERR_LIB_SYS : ERR_GET_LIB(e); }

int trtls_identitaet_pruefen_pem(const uint8_t* zertifikat_pem, uint64_t zertifikat_laenge,
                                 const uint8_t* schluessel_pem, uint64_t schluessel_laenge) {
  if (zertifikat_pem == NULL || schluessel_pem == NULL || zertifikat_laenge == 0 || schluessel_laenge == 0 ||
      zertifikat_laenge > 0x7FFFFFFF || schluessel_laenge > 0x7FFFFFFF) {
    return 1;
  }
  /* Stays -1 unless the cause is known to lie in the input, so lack of memory isn't reported as a
     bad certificate or key. */
  int ergebnis = -1;
  X509* zertifikat = NULL;
  EVP_PKEY* schluessel = NULL;
  BIO* zbio = BIO_new_mem_buf(zertifikat_pem, (int)zertifikat_laenge);
  BIO* sbio = BIO_new_mem_buf(schluessel_pem, (int)schluessel_laenge);
  if (zbio == NULL || sbio == NULL) goto ende;
  zertifikat = PEM_read_bio_X509(zbio, NULL, kein_kennwort, NULL);
  if (zertifikat == NULL) {
    const unsigned long e = ERR_peek_last_error();
    const int lib = fehler_bibliothek(e);
    /* Only PEM and ASN.1 errors blame the certificate text. The latest error is peeked at, since
       the outermost layer reports last. */
    if (ERR_GET_REASON(e) != ERR_R_MALLOC_FAILURE && (lib == ERR_LIB_PEM || lib == ERR_LIB_ASN1)) ergebnis = 1;
    goto ende;
  }
  schluessel = PEM_read_bio_PrivateKey(sbio, NULL, kein_kennwort, NULL);
  if (schluessel == NULL) {
    const unsigned long e = ERR_peek_last_error();
    const int lib = fehler_bibliothek(e);
    /* OpenSSL 3 reads private keys through its decoders, so their library code also counts as an
       unreadable key. */
    if (ERR_GET_REASON(e) != ERR_R_MALLOC_FAILURE &&
        (lib == ERR_LIB_PEM || lib == ERR_LIB_ASN1 || lib == ERR_LIB_OSSL_DECODER)) {
      ergebnis = 2;
    }
    goto ende;
  }
  ergebnis = X509_check_private_key(zertifikat, schluessel) == 1 ? 0 : 3;
ende:
  X509_free(zertifikat);
  EVP_PKEY_free(schluessel);
  BIO_free(zbio);
  BIO_free(sbio);
  /* This function reports by code alone, so the queued errors are discarded here. */
  ERR_clear_error();
  return ergebnis;
}

/* ---- Contexts ---- */

static int zertifikat_pruefen(X509_STORE_CTX* speicher, void* unbenutzt) {
  (void)unbenutzt;
  /* OpenSSL stores the SSL object in the verification context, and its ex-data leads on to our
     connection. */
  SSL* ssl = X509_STORE_CTX_get_ex_data(speicher, SSL_get_ex_data_X509_STORE_CTX_idx());
  const int index = atomic_load(&conn_index);
  trtls_conn* conn = ssl != NULL && index >= 0 ? SSL_get_ex_data(ssl, index) : NULL;
  X509* blatt = X509_STORE_CTX_get0_cert(speicher);
  uint8_t pin[32];
  /* Without a connection, a certificate or a pin there is nothing to decide on, so the handshake
     fails. pin_gesehen and pin_abgelehnt stay 0 in that case. */
  if (conn == NULL || blatt == NULL || pin_von(blatt, pin) != 0) {
    X509_STORE_CTX_set_error(speicher, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  /* Recorded before the decision, so trtls_gegen_pin can also name a peer that is refused. */
  memcpy(conn->gegen_pin, pin, sizeof pin);
  conn->pin_gesehen = 1;
  /* No decision installed means no pin check, and that means refusal. */
  if (conn->entscheider != NULL && conn->entscheider(conn->gegen_pin, conn->benutzer) == 1) {
    X509_STORE_CTX_set_error(speicher, X509_V_OK);
    return 1;
  }
  /* Lets the caller tell a refused pin from other handshake failures. */
  conn->pin_abgelehnt = 1;
  X509_STORE_CTX_set_error(speicher, X509_V_ERR_CERT_REJECTED);
  return 0;
}

/* Common start of both constructors. The ex-data slot is secured first, because without it the
   verify callback could find no connection and each handshake would fail. */
static trtls_ctx* ctx_roh(int ist_server, char* fehler, uint64_t fehler_laenge) {
  if (conn_index_holen() < 0) {
    if (fehler != NULL && fehler_laenge > 0) {
      snprintf(fehler, fehler_laenge > 0x7FFFFFFF ? 0x7FFFFFFF : (size_t)fehler_laenge,
               "kein SSL-Zusatzdatenplatz frei (CRYPTO_get_ex_new_index)");
    }
    ERR_clear_error();
    return NULL;
  }
  trtls_ctx* ctx = calloc(1, sizeof *ctx);
  if (ctx == NULL) return NULL;
  ctx->ist_server = ist_server ? 1 : 0;
  ctx->ssl_ctx = SSL_CTX_new(ist_server ? TLS_server_method() : TLS_client_method());
  if (ctx->ssl_ctx == NULL) {
    fehler_sammeln(fehler, fehler_laenge, "SSL_CTX_new");
    free(ctx);
    return NULL;
  }
  /* Minimum and maximum are the same, so a peer without TLS 1.3 can't connect. */
  if (SSL_CTX_set_min_proto_version(ctx->ssl_ctx, TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx->ssl_ctx, TLS1_3_VERSION) != 1) {
    fehler_sammeln(fehler, fehler_laenge, "TLS 1.3");
    SSL_CTX_free(ctx->ssl_ctx);
    free(ctx);
    return NULL;
  }
  /* No session cache and no tickets: a resumed session would skip the certificate exchange and
     with it the pin decision. */
  SSL_CTX_set_session_cache_mode(ctx->ssl_ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_num_tickets(ctx->ssl_ctx, 0);
  /* Partial writes let SSL_write return after part of the data. The second flag lets a retry pass
     the same bytes from another address. */
  SSL_CTX_set_mode(ctx->ssl_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return ctx;
}

/* Common end of both constructors, called once certificate and key are loaded. It installs the
   peer check and derives the program's own pin and point. */
static int ctx_fertig(trtls_ctx* ctx, int ist_server, char* fehler, uint64_t fehler_laenge) {
  if (SSL_CTX_check_private_key(ctx->ssl_ctx) != 1) {
    fehler_sammeln(fehler, fehler_laenge, "Schlüssel passt nicht zum Zertifikat");
    return -1;
  }
  /* A client that sends no certificate wouldn't reach the verify callback, so the server has to
     demand one explicitly. */
  SSL_CTX_set_verify(ctx->ssl_ctx, ist_server ? (SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT) : SSL_VERIFY_PEER,
                     NULL);
  /* Replaces OpenSSL's whole chain verification, so issuer, validity dates and host name play no
     part in accepting a peer. */
  SSL_CTX_set_cert_verify_callback(ctx->ssl_ctx, zertifikat_pruefen, NULL);
  /* Borrowed from the context, as is the certificate below; neither may be freed here. */
  EVP_PKEY* schluessel = SSL_CTX_get0_privatekey(ctx->ssl_ctx);
  size_t laenge = 0;
  /* The length check ties the identity to P-256 in uncompressed form. A P-384 point takes 97 bytes
     and doesn't fit the buffer, a compressed P-256 point has 33, and an RSA key has no such
     parameter. */
  if (pin_von(SSL_CTX_get0_certificate(ctx->ssl_ctx), ctx->pin) != 0 || schluessel == NULL ||
      EVP_PKEY_get_octet_string_param(schluessel, OSSL_PKEY_PARAM_PUB_KEY, ctx->punkt, sizeof ctx->punkt, &laenge) !=
          1 ||
      laenge != sizeof ctx->punkt) {
    fehler_sammeln(fehler, fehler_laenge, "eigener Pin (kein P-256-Zertifikat?)");
    return -1;
  }
  return 0;
}

trtls_ctx* trtls_ctx_neu(int ist_server, const char* zertifikat_pfad, const char* schluessel_pfad, char* fehler,
                         uint64_t fehler_laenge) {
  if (zertifikat_pfad == NULL || schluessel_pfad == NULL) return NULL;
  trtls_ctx* ctx = ctx_roh(ist_server, fehler, fehler_laenge);
  if (ctx == NULL) return NULL;
  if (SSL_CTX_use_certificate_file(ctx->ssl_ctx, zertifikat_pfad, SSL_FILETYPE_PEM) != 1) {
    /* The path serves as the place in the error text, so the message names the file that failed. */
    fehler_sammeln(fehler, fehler_laenge, zertifikat_pfad);
    goto fehlschlag;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx->ssl_ctx, schluessel_pfad, SSL_FILETYPE_PEM) != 1) {
    fehler_sammeln(fehler, fehler_laenge, schluessel_pfad);
    goto fehlschlag;
  }
  if (ctx_fertig(ctx, ist_server, fehler, fehler_laenge) != 0) goto fehlschlag;
  return ctx;
fehlschlag:
  /* Frees the SSL context together with whatever had been loaded into it. */
  trtls_ctx_frei(ctx);
  return NULL;
}

trtls_ctx* trtls_ctx_neu_pem(int ist_server, const uint8_t* zertifikat_pem, uint64_t zertifikat_laenge,
                             const uint8_t* schluessel_pem, uint64_t schluessel_laenge, char* fehler,
                             uint64_t fehler_laenge) {
  /* Besides missing input this rejects lengths above 2^31-1, because BIO_new_mem_buf takes an int.
     No error text is written in this case. */
  if (zertifikat_pem == NULL || schluessel_pem == NULL || zertifikat_laenge == 0 || schluessel_laenge == 0 ||
      zertifikat_laenge > 0x7FFFFFFF || schluessel_laenge > 0x7FFFFFFF) {
    return NULL;
  }
  trtls_ctx* ctx = ctx_roh(ist_server, fehler, fehler_laenge);
  if (ctx == NULL) return NULL;
  X509* zertifikat = NULL;
  EVP_PKEY* schluessel = NULL;
  int ok = 0;
  BIO* zbio = BIO_new_mem_buf(zertifikat_pem, (int)zertifikat_laenge);
  BIO* sbio = BIO_new_mem_buf(schluessel_pem, (int)schluessel_laenge);
  if (zbio == NULL || sbio == NULL) {
    fehler_sammeln(fehler, fehler_laenge, "BIO");
  } else if ((zertifikat = PEM_read_bio_X509(zbio, NULL, kein_kennwort, NULL)) == NULL) {
    fehler_sammeln(fehler, fehler_laenge, "Zertifikat lesen");
  } else if ((schluessel = PEM_read_bio_PrivateKey(sbio, NULL, kein_kennwort, NULL)) == NULL) {
    fehler_sammeln(fehler, fehler_laenge, "Schlüssel lesen");
  } else if (SSL_CTX_use_certificate(ctx->ssl_ctx, zertifikat) != 1 ||
             SSL_CTX_use_PrivateKey(ctx->ssl_ctx, schluessel) != 1) {
    fehler_sammeln(fehler, fehler_laenge, "Identität setzen");
  } else {
    ok = ctx_fertig(ctx, ist_server, fehler, fehler_laenge) == 0;
  }
  /* The context took its own references to certificate and key, so these are released on success
     too. */
  X509_free(zertifikat);
  EVP_PKEY_free(schluessel);
  BIO_free(zbio);
  BIO_free(sbio);
  if (!ok) {
    trtls_ctx_frei(ctx);
    return NULL;
  }
  return ctx;
}

void trtls_ctx_frei(trtls_ctx* ctx) {
  if (ctx == NULL) return;
  /* Open connections hold their own reference to the SSL context and don't use trtls_ctx after
     creation, so they may outlive it. */
  SSL_CTX_free(ctx->ssl_ctx);
  free(ctx);
}

int trtls_ctx_pin(const trtls_ctx* ctx, uint8_t* pin) {
  if (ctx == NULL || pin == NULL) return -1;
  memcpy(pin, ctx->pin, sizeof ctx->pin);
  return 0;
}

int trtls_ctx_punkt(const trtls_ctx* ctx, uint8_t* punkt) {
  if (ctx == NULL || punkt == NULL) return -1;
  memcpy(punkt, ctx->punkt, sizeof ctx->punkt);
  return 0;
}

/* ---- Connections ---- */

trtls_conn* trtls_conn_neu(trtls_ctx* ctx, trtls_socket fd, trtls_pin_entscheider entscheider, void* benutzer) {
  if (ctx == NULL) return NULL;
  trtls_conn* conn = calloc(1, sizeof *conn);
  if (conn == NULL) return NULL;
  conn->entscheider = entscheider;
  conn->benutzer = benutzer;
  conn->ssl = SSL_new(ctx->ssl_ctx);
  /* The ex-data must be set before the handshake, since the verify callback looks the connection
     up there. SSL_set_fd doesn't make the SSL object owner of the socket, so freeing it leaves the
     socket open. */
  if (conn->ssl == NULL || SSL_set_fd(conn->ssl, (int)fd) != 1 || SSL_set_ex_data(conn->ssl, conn_index_holen(), conn) != 1) {
    ERR_clear_error();
    SSL_free(conn->ssl);
    free(conn);
    return NULL;
  }
  /* The role comes from the context. SSL_do_handshake needs it set beforehand. */
  if (ctx->ist_server) {
    SSL_set_accept_state(conn->ssl);
  } else {
    SSL_set_connect_state(conn->ssl);
  }
  return conn;
}

void trtls_conn_frei(trtls_conn* conn) {
  if (conn == NULL) return;
  /* The SSL object goes first, as its ex-data still points to conn. */
  SSL_free(conn->ssl);
  free(conn);
}

/* Turns a failed SSL call into -1 to -4. It must run right after that call on the same thread,
   because SSL_get_error also looks at the thread's error queue. */
static int ergebnis_deuten(trtls_conn* conn, int rueckgabe, const char* wo) {
  const int art = SSL_get_error(conn->ssl, rueckgabe);
  switch (art) {
    case SSL_ERROR_WANT_READ:
      return -2;
    case SSL_ERROR_WANT_WRITE:
      return -3;
    /* The peer sent close_notify, an orderly end, so no text is written. */
    case SSL_ERROR_ZERO_RETURN:
      return -4;
    case SSL_ERROR_SYSCALL:
      /* With an empty queue, a return of 0 or no pending network error means the connection just
         ended. A reset with a Winsock code and a negative return goes on to the error text
         instead. */
      if (ERR_peek_error() == 0 && (rueckgabe == 0 || netz_fehler() == 0)) {
        snprintf(conn->fehler, sizeof conn->fehler, "%s: Verbindung ohne close_notify beendet", wo);
        return -4;
      }
      break;
    case SSL_ERROR_SSL: {
      /* OpenSSL 3 reports a peer that went away without close_notify as a
       * protocol error; to this module it is a closed connection. */
      const unsigned long e = ERR_peek_error();
      if (ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        snprintf(conn->fehler, sizeof conn->fehler, "%s: Verbindung ohne close_notify beendet", wo);
        ERR_clear_error();
        return -4;
      }
      break;
    }
    default:
      break;
  }
  /* Here the Winsock code is consulted too, since the failed call worked on a socket. */
  fehler_sammeln_von(conn->fehler, sizeof conn->fehler, wo, 1);
  return -1;
}

/* Must precede each SSL call whose result ergebnis_deuten reads. An old entry in the queue or an
   old Winsock code would otherwise make a mere wait or a close look like an error. */
static int vorbereiten(trtls_conn* conn) {
  if (conn == NULL || conn->ssl == NULL) return -1;
  ERR_clear_error();
  netz_fehler_loeschen();
  return 0;
}

int trtls_handschlag(trtls_conn* conn) {
  if (vorbereiten(conn) != 0) return -1;
  const int r = SSL_do_handshake(conn->ssl);
  /* After -2 or -3 the caller waits for the socket and calls again; OpenSSL continues where it
     stopped. */
  return r == 1 ? 1 : ergebnis_deuten(conn, r, "Handschlag");
}

int trtls_lesen(trtls_conn* conn, uint8_t* puffer, int laenge) {
  /* A length of 0 is refused with -1, because a result of 0 from SSL_read would be taken for a
     failure. */
  if (vorbereiten(conn) != 0 || puffer == NULL || laenge < 1) return -1;
  const int r = SSL_read(conn->ssl, puffer, laenge);
  return r > 0 ? r : ergebnis_deuten(conn, r, "Lesen");
}

int trtls_schreiben(trtls_conn* conn, const uint8_t* daten, int laenge) {
  if (vorbereiten(conn) != 0 || daten == NULL || laenge < 1) return -1;
  const int r = SSL_write(conn->ssl, daten, laenge);
  /* The count may be smaller than laenge. Of 40000 bytes the first call may take 16384, one full
     record, and the caller then passes the remaining 23616. After -2 or -3 the same bytes must be
     offered again. */
  return r > 0 ? r : ergebnis_deuten(conn, r, "Schreiben");
}

void trtls_schliessen(trtls_conn* conn) {
  if (conn == NULL || conn->ssl == NULL) return;
  /* Calling SSL_shutdown during a handshake is an error, so an unfinished connection gets no
     close_notify. The result is ignored and its errors are cleared, since the connection is ending
     anyway. */
  if (SSL_is_init_finished(conn->ssl)) SSL_shutdown(conn->ssl);
  ERR_clear_error();
}

int trtls_gegen_pin(const trtls_conn* conn, uint8_t* pin) {
  /* Fails until the handshake has produced a pin, so a zeroed buffer can't be taken for one. */
  if (conn == NULL || pin == NULL || !conn->pin_gesehen) return -1;
  memcpy(pin, conn->gegen_pin, sizeof conn->gegen_pin);
  return 0;
}

/* Stays 0 when the handshake failed for another reason, for example when no pin could be computed. */
int trtls_pin_abgelehnt(const trtls_conn* conn) { return conn != NULL && conn->pin_abgelehnt ? 1 : 0; }

int trtls_exporter(trtls_conn* conn, const char* etikett, uint8_t* aus, uint64_t laenge) {
  if (conn == NULL || conn->ssl == NULL || etikett == NULL || aus == NULL) return -1;
  /* The label is passed without its NUL and with an empty context. Both ends must use the same
     label and length to get equal bytes. */
  if (SSL_export_keying_material(conn->ssl, aus, (size_t)laenge, etikett, strlen(etikett), NULL, 0, 1) != 1) {
    fehler_sammeln(conn->fehler, sizeof conn->fehler, "Exporter");
    return -1;
  }
  return 0;
}

const char* trtls_version(const trtls_conn* conn) {
  return conn != NULL && conn->ssl != NULL ? SSL_get_version(conn->ssl) : "";
}

const char* trtls_chiffre(const trtls_conn* conn) {
  const char* name = conn != NULL && conn->ssl != NULL ? SSL_CIPHER_get_name(SSL_get_current_cipher(conn->ssl)) : NULL;
  /* OpenSSL names a missing cipher "(NONE)", which is the case before one is negotiated. That and
     a missing connection both become "-". */
  return name != NULL && strcmp(name, "(NONE)") != 0 ? name : "-";
}

/* The text lives inside the connection: a later failure overwrites it, and it must not be used
   after trtls_conn_frei. */
const char* trtls_fehlertext(const trtls_conn* conn) { return conn != NULL ? conn->fehler : ""; }

void trtls_faden_ende(void) { OPENSSL_thread_stop(); }
