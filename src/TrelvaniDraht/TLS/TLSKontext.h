#pragma once
// One TLS 1.3 context with the program's own certificate and key.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Trelvani/Security/Crypto.h"

struct trtls_ctx;

namespace TrelvaniDraht {

class TLSKontext {
 public:
  // From PEM texts (the client's path). Throws NetzFehler.
  TLSKontext(bool server, Trelvani::Crypto::ByteView zertifikatPEM, Trelvani::Crypto::ByteView schluesselPEM);
  // From PEM files. Throws NetzFehler.
  TLSKontext(bool server, const std::string& zertifikat, const std::string& schluessel);
  ~TLSKontext();
  TLSKontext(const TLSKontext&) = delete;
  TLSKontext& operator=(const TLSKontext&) = delete;

  static std::string bibliothek();

  trtls_ctx* zeiger() const { return zeiger_; }
  const bool istServer;
  std::array<std::uint8_t, 32> pin{};
  std::array<std::uint8_t, 65> punkt{};

 private:
  void pinUndPunkt();
  trtls_ctx* zeiger_ = nullptr;
};

}  // namespace TrelvaniDraht
