#pragma once
// The first flight of a TLS 1.3 client: a ClientHello that a server answers,
// after which such a client waits for the server's flight. For tests and
// tools that start handshakes and let them stall.
#include <openssl/ssl.h>

#include <vector>

namespace TestSupport {

inline std::vector<unsigned char> clientHello() {
  std::vector<unsigned char> hallo;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return hallo;
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL* ssl = SSL_new(ctx);
  BIO* rein = BIO_new(BIO_s_mem());
  BIO* raus = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, rein, raus);
  SSL_set_connect_state(ssl);
  SSL_do_handshake(ssl);  // wants to read: the hello is written
  char* daten = nullptr;
  const long n = BIO_get_mem_data(raus, &daten);
  if (n > 0) hallo.assign(daten, daten + n);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  return hallo;
}

}  // namespace TestSupport
