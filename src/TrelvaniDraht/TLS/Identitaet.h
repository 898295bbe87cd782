#pragma once
// Creating and checking the PEM identity (certificate and key).
#include <cstddef>
#include <string>
#include <string_view>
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

// The most characters (Unicode scalars) a certificate's common name holds.
inline constexpr std::size_t gemeinerNameZeichen = 64;
// `name` as a certificate can hold it as its common name: invalid UTF-8
// read as U+FFFD, then cut after the last whole user-perceived character
// within `gemeinerNameZeichen` scalars.
std::string gemeinerName(std::string_view name);

Pruefung pruefePEM(Trelvani::Crypto::ByteView zertifikatPEM, Trelvani::Crypto::ByteView schluesselPEM);
// A fresh P-256 identity whose certificate's common name is
// `gemeinerName(name)`. Throws NetzFehler.
PEMPaar erzeugePEM(const std::string& name);
// "zertifikat.pem" and "schluessel.pem" in `ordner`, created (owner-only,
// common name as for erzeugePEM) when either is missing. Throws NetzFehler or a filesystem error.
Dateien ladeOderErzeuge(const std::string& ordner, const std::string& name);

}  // namespace TrelvaniDraht::Identitaet
