#pragma once
// Creating and checking the PEM identity (certificate and key).
#include <string>
#include <variant>

#include "Trelvani/Security/Crypto.h"

namespace TrelvaniDraht::Identitaet {

struct Unbrauchbar {
  std::string grund;  // "certificate", "key", "mismatch"
  bool operator==(const Unbrauchbar&) const = default;
};
struct Gut {
  bool operator==(const Gut&) const = default;
};
struct Ungeprueft {
  bool operator==(const Ungeprueft&) const = default;
};
using Pruefung = std::variant<Unbrauchbar, Gut, Ungeprueft>;

struct PEMPaar {
  Trelvani::Crypto::Bytes zertifikatPEM;
  Trelvani::Crypto::SecretBytes schluesselPEM;
};
struct Dateien {
  std::string zertifikat;
  std::string schluessel;
  bool neu = false;
};

Pruefung pruefePEM(Trelvani::Crypto::ByteView zertifikatPEM, Trelvani::Crypto::ByteView schluesselPEM);
// A fresh P-256 identity whose certificate's common name is `name`. Throws NetzFehler.
PEMPaar erzeugePEM(const std::string& name);
// "zertifikat.pem" and "schluessel.pem" in `ordner`, created (owner-only)
// when either is missing. Throws NetzFehler or a filesystem error.
Dateien ladeOderErzeuge(const std::string& ordner, const std::string& name);

}  // namespace TrelvaniDraht::Identitaet
