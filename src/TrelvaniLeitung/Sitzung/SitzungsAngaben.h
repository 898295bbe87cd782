#pragma once
// What a client session and a second connection know of the own machine and
// of the TLS connection they run on. ClientSitzung names them Rechner and Kanal.
#include <string>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Security/Crypto.h"

namespace TrelvaniLeitung {

// The own machine.
struct SitzungsRechner {
  std::string name;                 // the announced computer name
  std::string build;                // the own build text
  Trelvani::Crypto::Bytes signaturPunkt;  // own 65-byte public EC point (offerSigPubKey)

  Trelvani::UUID kennung() const { return Trelvani::Device::generateDeviceUUID(name); }
};

// The facts of one TLS connection.
struct SitzungsKanal {
  Trelvani::Crypto::SecretBytes exporterHello;  // 32-byte hello exporter value
  Trelvani::Crypto::Bytes eigenerPin;           // SHA-256 of the own SubjectPublicKeyInfo
  Trelvani::Crypto::Bytes gegenPin;             // SHA-256 of the host's SubjectPublicKeyInfo
  std::string tlsVersion;                       // "TLSv1.3"
  std::string gegenAdresse;                     // the host's address as text
};

}  // namespace TrelvaniLeitung
