#pragma once
// The client's identity file "identitaet.json": the certificate in PEM form
// and the private key sealed with the user's data protection, its JSON form,
// the verdict on whatever bytes were found on disk, and the name under which
// an unreadable file is set aside. Pure values: no I/O, no clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Trelvani/Security/Crypto.h"

namespace TrelvaniWindowsRegeln {

struct Identitaetsdatei {
  using Zeit = std::chrono::system_clock::time_point;

  static constexpr std::int64_t aktuelleVersion = 1;
  static constexpr const char* dateiname = "identitaet.json";
  static constexpr const char* schutzBenutzer = "dpapi-user";

  std::int64_t version = aktuelleVersion;
  std::string name;
  std::string erzeugt;     // ISO 8601, UTC, whole seconds, "Z"
  std::string schutz;      // "dpapi-user"
  std::string zertifikat;  // PEM text
  std::string schluessel;  // base64 of the sealed private key

  Identitaetsdatei() = default;
  // A version-1 record; invalid UTF-8 in the PEM bytes becomes U+FFFD.
  Identitaetsdatei(std::string name, Zeit erzeugt, Trelvani::Crypto::ByteView zertifikatPEM,
                   Trelvani::Crypto::ByteView versiegelterSchluessel);
  bool operator==(const Identitaetsdatei&) const = default;

  // "2026-03-05T07:08:09Z".
  static std::string zeit(Zeit zeit);

  Trelvani::Crypto::Bytes zertifikatPEM() const;
  // None when `schluessel` is not strict base64.
  std::optional<Trelvani::Crypto::Bytes> versiegelterSchluessel() const;
  // Pretty-printed JSON with sorted keys; none when it cannot be encoded.
  std::optional<Trelvani::Crypto::Bytes> kodiert() const;

  enum class Folge { erzeugen, oeffnen, sichernDannErzeugen, nichtStarten };

  struct Urteil;
  // The file's bytes, or none when there is no file.
  static Urteil urteile(const std::optional<Trelvani::Crypto::Bytes>& daten);

  // stem + ".unlesbar-" + yyyyMMddTHHmmssZ + ("-" + nummer when nummer >= 1) + extension.
  static std::string sicherungsname(const std::string& name, Zeit zeit, int nummer);
};

struct Identitaetsdatei::Urteil {
  struct Lesbar {
    Identitaetsdatei datei;
    Trelvani::Crypto::Bytes versiegelt;  // never empty
    bool operator==(const Lesbar&) const = default;
  };
  struct ZuNeu {
    std::int64_t version;  // above the current one: the file stays untouched
    bool operator==(const ZuNeu&) const = default;
  };
  struct Unlesbar {
    // "empty", "no-json", "version", "fields", "protection", "certificate", "key"
    std::string grund;
    bool operator==(const Unlesbar&) const = default;
  };
  struct Fehlt {
    bool operator==(const Fehlt&) const = default;
  };

  std::variant<Lesbar, ZuNeu, Unlesbar, Fehlt> wert;

  Folge folge() const;
  bool operator==(const Urteil&) const = default;
};

}  // namespace TrelvaniWindowsRegeln
