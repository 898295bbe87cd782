#pragma once
// The client's TLS identity on disk: "identitaet.json" in the data folder,
// the private key only ever sealed with the user's data protection. Loads it,
// or creates it; a file of a newer program stops the start untouched; a
// damaged or foreign file is set aside under a new name (never overwritten)
// and replaced; a passing data-protection failure stops the start rather
// than replace the identity; the older layout (PEM certificate and key in
// the clear under "identitaet\") is taken over once and its key file wiped.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Trelvani/Security/Crypto.h"
#include "TrelvaniDraht/TLS/Identitaet.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"

namespace TrelvaniWindowsNetz::Schluesselablage {

using Zeit = std::chrono::system_clock::time_point;
using Uhr = std::function<Zeit()>;

enum class Herkunft { erzeugt, geladen, uebernommen, ersetzt };
// "created", "loaded", "migrated", "recreated".
std::string text(Herkunft herkunft);
std::optional<Herkunft> herkunft(std::string_view text);

struct Ergebnis {
  std::shared_ptr<TrelvaniDraht::TLSKontext> kontext;  // server context of the identity
  Herkunft herkunft;
  std::optional<std::string> sicherung;  // file name the unreadable file was set aside as (ersetzt only)
  std::string grund;                     // why it was replaced, as logged (ersetzt only)
};

// Why the start cannot go on; the description travels with the failed start.
class Fehler : public std::exception {
 public:
  enum class Art { zuNeu, lesen, siegel, laden, sicherungGescheitert, schreiben };

  static Fehler zuNeu(std::int64_t version);
  static Fehler lesen(std::uint32_t code);
  static Fehler siegel(std::uint32_t code);
  static Fehler laden(std::string kontextfehler);
  static Fehler sicherungGescheitert(std::string pfad);
  static Fehler schreiben(std::string pfad);

  const char* what() const noexcept override { return description.c_str(); }
  bool operator==(const Fehler& other) const {
    return art == other.art && version == other.version && code == other.code && text == other.text;
  }

  Art art;
  std::int64_t version = 0;  // zuNeu
  std::uint32_t code = 0;    // lesen, siegel
  std::string text;          // laden: the context's failure; the other two: the identity file's path
  std::string description;

 private:
  Fehler(Art art, std::int64_t version, std::uint32_t code, std::string text);
};

// The short code for the log: "newer-version", "read-<code>", "unseal-<code>",
// "load", "backup", "write".
std::string kurz(const Fehler& fehler);

struct Ladeurteil {
  struct Ersetzen {
    std::string grund;
    bool operator==(const Ersetzen&) const = default;
  };
  struct Verweigern {
    Fehler fehler;
    bool operator==(const Verweigern&) const = default;
  };
  std::variant<Ersetzen, Verweigern> wert;
  bool operator==(const Ladeurteil&) const = default;
};

// A prepared identity, not yet in place: its context and the temporary file
// holding its identity file.
struct Bereit {
  std::shared_ptr<TrelvaniDraht::TLSKontext> kontext;
  std::string pfad;
};
using Bereiter = std::function<Bereit(const std::string& ordner, const std::string& name)>;
using Einsetzer = std::function<void(const Bereit& bereit, const std::string& ordner)>;

// Creates and prepares a new identity for `name`.
Bereit bereite(const std::string& ordner, const std::string& name);
// Prepares the given certificate and key: context, sealing, cross-check,
// identity file beside the target.
Bereit bereite(Trelvani::Crypto::ByteView zertifikatPEM, Trelvani::Crypto::ByteView schluesselPEM,
               const std::string& ordner, const std::string& name);
// Moves the prepared file into place without replacing; throws Fehler::schreiben.
void setzeEin(const Bereit& bereit, const std::string& ordner);

// On an unseal failure: 13 replaces, any other code refuses.
Ladeurteil urteile(std::uint32_t siegelfehler);
// On a context failure: a pair found unusable replaces, otherwise refuse.
Ladeurteil urteile(const std::string& kontextfehler, const TrelvaniDraht::Identitaet::Pruefung& pruefung);

// Once, at start-up, before any listener. Throws Fehler, Datenschutz::Fehler
// or the TLS layer's error; "identitaet.json" is then left as it was.
Ergebnis lade(const std::string& ordner, const std::string& name, const Bereiter& bereiter = nullptr,
              const Einsetzer& einsetzer = nullptr, const Uhr& uhr = nullptr);

// Steps of `lade`.
std::optional<Ergebnis> uebernimmAlte(const std::string& ordner, const std::string& name);
Ergebnis ersetze(const std::string& ordner, const std::string& name, const std::string& warum,
                 const Bereiter& bereiter, const Einsetzer& einsetzer, Zeit jetzt);

}  // namespace TrelvaniWindowsNetz::Schluesselablage
