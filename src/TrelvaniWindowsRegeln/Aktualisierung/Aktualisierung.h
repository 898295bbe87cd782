#pragma once
// The rules of the update check: reading and comparing version texts, the
// feed entry, the download-address check, the verdict, and a strict reader
// of https addresses. No input or output.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace TrelvaniWindowsRegeln {

class Programmversion {
 public:
  explicit Programmversion(std::vector<std::uint32_t> teile) : teile(std::move(teile)) {}
  // One to four dot-separated pieces of 1 to 9 ASCII digits; blanks and
  // tabs around are allowed.
  static std::optional<Programmversion> lies(std::string_view text);

  std::optional<std::uint32_t> teil(std::size_t i) const;
  // The first three pieces joined with "." (a missing piece as 0).
  std::string description() const;
  std::optional<std::int64_t> feedBuild() const;

  friend int vergleiche(const Programmversion& a, const Programmversion& b);
  friend bool operator==(const Programmversion& a, const Programmversion& b) { return vergleiche(a, b) == 0; }
  friend bool operator<(const Programmversion& a, const Programmversion& b) { return vergleiche(a, b) < 0; }
  friend bool operator<=(const Programmversion& a, const Programmversion& b) { return vergleiche(a, b) <= 0; }
  friend bool operator>(const Programmversion& a, const Programmversion& b) { return vergleiche(a, b) > 0; }
  friend bool operator>=(const Programmversion& a, const Programmversion& b) { return vergleiche(a, b) >= 0; }

  std::vector<std::uint32_t> teile;
};

struct Feedeintrag {
  std::string version;
  std::optional<std::int64_t> build;
  std::optional<std::string> downloadURL;
  std::optional<std::string> minOS;
  // None when the bytes are no JSON object with a string "version".
  static std::optional<Feedeintrag> lies(std::string_view daten);
  bool operator==(const Feedeintrag&) const = default;
};

struct Aktualisierungsurteil {
  struct Neu {
    std::string version;
    std::string adresse;
    bool operator==(const Neu&) const = default;
  };
  struct SystemZuAlt {
    std::string version;
    std::string braucht;
    bool operator==(const SystemZuAlt&) const = default;
  };
  struct Unbrauchbar {
    std::string grund;  // "version" or "url"
    bool operator==(const Unbrauchbar&) const = default;
  };
  struct Aktuell {
    bool operator==(const Aktuell&) const = default;
  };
  struct EigeneUnbekannt {
    bool operator==(const EigeneUnbekannt&) const = default;
  };
  std::variant<Neu, SystemZuAlt, Unbrauchbar, Aktuell, EigeneUnbekannt> fall;
  bool operator==(const Aktualisierungsurteil&) const = default;
};

// An https address as the update check accepts it: lower-case scheme and
// host, no user information, an optional port, and the rest unchanged.
struct HttpsAdresse {
  std::string host;
  std::optional<std::uint16_t> port;
  std::string pfad;  // path, query and fragment as written ("/" when empty)
};

namespace Aktualisierung {

// The built-in version feed. The host is a deployment setting; the switch
// "--update-feed" names another.
inline constexpr const char* feedVorgabe =
    "https://trelvani.example/api/desktop-licenses/products/trelvani/latest-version?platform=windows&arch=x86_64";

// Hosts a download address may name.
const std::set<std::string>& erlaubteHosts();
// Strict: "https://", a host name or bracketed IPv6 address, an optional
// port, then printable ASCII only; no user information, no white space, no
// backslash, no percent-encoded host.
std::optional<HttpsAdresse> leseHttps(std::string_view text);
// An https address on one of `erlaubteHosts`.
bool adresseErlaubt(std::string_view text);
Aktualisierungsurteil urteile(const std::optional<std::string>& eigene, const Feedeintrag& eintrag,
                              const std::optional<std::string>& system);

}  // namespace Aktualisierung

namespace Aktualisierungstakt {
inline constexpr double ersteNachStart = 60;
inline constexpr double regulaer = 86400;
inline constexpr double nachFehler = 3600;
inline double naechste(bool nach, double jetzt) { return jetzt + (nach ? regulaer : nachFehler); }
}  // namespace Aktualisierungstakt

}  // namespace TrelvaniWindowsRegeln
