#pragma once
// Whether a connection's local address has vanished, confirmed by a second
// reading at least about 3 s later.
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace TrelvaniLeitung::Wegregel {

// Trimmed, lower case, without brackets, port, IPv4-mapped prefix and zone.
std::string adresse(const std::string& text);
bool istLoopback(const std::string& text);
bool verbindungTot(const std::optional<std::string>& eigene, bool standInDerListe,
                   const std::vector<std::string>& adressen);
bool steht(const std::optional<std::string>& eigene, const std::vector<std::string>& in);

struct Verdacht {
  static constexpr double bestaetigenNach = 3.0;

  struct PruefeIn {
    double sekunden;
    bool operator==(const PruefeIn&) const = default;
  };
  struct Nichts {
    bool operator==(const Nichts&) const = default;
  };
  struct Verwirf {
    bool operator==(const Verwirf&) const = default;
  };
  using Aktion = std::variant<PruefeIn, Nichts, Verwirf>;

  std::optional<double> seit;

  // After each reading of the address list.
  Aktion gelesen(bool tot, double jetzt);
  void vergiss() { seit.reset(); }
};

}  // namespace TrelvaniLeitung::Wegregel
