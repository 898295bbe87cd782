#pragma once
// The advertising run of one service instance as a pure state machine: when
// a responder starts and stops, how long to wait after a failure, which name
// counts as registered, and which events go to the log. Every operation
// returns the actions its owner carries out in order.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace TrelvaniWindowsWerbung {

class Werbelauf {
 public:
  using Felder = std::map<std::string, std::string>;

  enum class Schritt { steht, umbenannt, fehler, ende };

  struct Starte {
    std::vector<std::string> adressen;
    bool operator==(const Starte&) const = default;
  };
  struct WiederholeIn {
    double sekunden;
    int marke;
    bool operator==(const WiederholeIn&) const = default;
  };
  struct Namen {
    std::vector<std::string> namen;
    std::optional<std::string> registriert;
    bool operator==(const Namen&) const = default;
  };
  struct Protokoll {
    std::string name;
    Felder felder;
    bool operator==(const Protokoll&) const = default;
  };
  struct Beende {
    bool operator==(const Beende&) const = default;
  };
  using Aktion = std::variant<Starte, WiederholeIn, Namen, Protokoll, Beende>;
  using Aktionen = std::vector<Aktion>;

  Werbelauf(std::string name, std::string typ, std::uint16_t port);

  Aktionen beginne(const std::vector<std::string>& adressen);
  Aktionen gestartet(std::int32_t fehler, const std::string& schritt);
  Aktionen meldung(Schritt schritt, const std::string& name, std::int32_t fehler);
  Aktionen adressenGelesen(const std::vector<std::string>& adressen);
  Aktionen pausiere(const std::string& warum);
  Aktionen erneuere(const std::string& warum, const std::vector<std::string>& adressen);
  Aktionen wiederhole(int marke);
  Aktionen ende();

  const std::string& gewollt() const { return gewollt_; }
  const std::string& typ() const { return typ_; }
  std::uint16_t port() const { return port_; }
  const std::vector<std::string>& adressen() const { return adressen_; }
  bool laeuft() const { return laeuft_; }
  bool steht() const { return steht_; }
  const std::optional<std::string>& registriert() const { return registriert_; }
  int versuch() const { return versuch_; }
  bool begonnen() const { return begonnen_; }
  bool beendet() const { return beendet_; }
  bool pausiert() const { return pausiert_; }
  std::optional<int> geplant() const { return geplant_; }
  std::vector<std::string> eigeneNamen() const;

  // Without empty entries and repeats, in ascending order.
  static std::vector<std::string> geordnet(const std::vector<std::string>& adressen);

 private:
  void stoppe(Aktionen& a);
  // Stops, forgets the planned retry and its count; whether it was advertised.
  bool halteAn(Aktionen& a);
  // Stops and starts again on `adressen_` (was: `alt`), or reports that
  // there are none (with `warum` only when `warumOhneAdressen`).
  void beginneNeu(Aktionen& a, const std::string& warum, const std::vector<std::string>& alt, bool warumOhneAdressen);
  void start(Aktionen& a, const std::vector<std::string>& adressen);
  void plane(Aktionen& a);
  void meldeSteht(Aktionen& a, const std::string& name);
  void vergissRegistriert(Aktionen& a);

  std::string gewollt_;
  std::string typ_;
  std::uint16_t port_;
  std::vector<std::string> adressen_;
  bool laeuft_ = false;
  bool steht_ = false;
  std::optional<std::string> registriert_;
  int versuch_ = 0;
  bool begonnen_ = false;
  bool beendet_ = false;
  bool pausiert_ = false;
  std::optional<int> geplant_;
  int marken_ = 0;
  std::optional<std::string> gemeldet_;
};

}  // namespace TrelvaniWindowsWerbung
