#pragma once
// The life of one advertised service instance on one responder: probing,
// announcing, answering, defending and renaming, re-announcing and the
// goodbye. A pure state machine: no I/O, no clock; the owner passes the time
// (seconds of a monotonic clock) into every call.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TrelvaniWindowsWerbung/Werbung/Mdns.h"
#include "TrelvaniWindowsWerbung/Werbung/MdnsAntworter.h"

namespace TrelvaniWindowsWerbung {

class MdnsAblauf {
 public:
  // A uniformly distributed number from `von` to `bis`.
  using Zufall = std::function<double(double von, double bis)>;
  static Zufall systemZufall();

  static constexpr double wiederholung = 1.0;
  static constexpr double zurueckstehen = 1.0;
  static constexpr int drosselAb = 15;
  static constexpr double drosselFenster = 10.0;
  static constexpr double drosselPause = 5.0;
  static constexpr double mindestabstand = 1.0;
  static constexpr double mindestabstandProbe = 0.25;
  // The first probe waits a random time up to this, so that hosts that
  // start together do not probe in step.
  static constexpr double ersteProbeHoechstens = 0.25;

  struct Lage {
    enum class Art { probe, ankuendigung, steht };
    Art art = Art::probe;
    int n = 0;
    static Lage probe(int n) { return {Art::probe, n}; }
    static Lage ankuendigung(int n) { return {Art::ankuendigung, n}; }
    static Lage steht() { return {Art::steht, 0}; }
    bool operator==(const Lage&) const = default;
  };
  enum class Art { probe, ankuendigung, antwort };
  struct Sendung {
    Art art;
    Mdns::Nachricht nachricht;
    bool operator==(const Sendung&) const = default;
  };
  struct Meldung {
    enum class Fall { steht, umbenannt };
    Fall fall;
    std::string name;
    bool operator==(const Meldung&) const = default;
  };
  struct Ausstehend {
    double faellig = 0;
    bool geteilt = false;
    std::vector<Mdns::Eintrag> antworten;
    std::vector<Mdns::Eintrag> zusatz;
  };

  // The first probe is due after ersteProbeHoechstens × a draw of `zufall`.
  MdnsAblauf(MdnsAntworter antworter, double jetzt, Zufall zufall = systemZufall());

  const std::string& name() const { return antworter_.instanz; }
  const Lage& lage() const { return lage_; }
  std::int64_t streitfaelle() const { return streitfaelle_; }
  std::int64_t zurueckgestanden() const { return zurueckgestanden_; }
  std::int64_t gedrosselt() const { return gedrosselt_; }
  const MdnsAntworter& antworter() const { return antworter_; }
  const std::optional<Ausstehend>& ausstehend() const { return ausstehend_; }

  std::optional<Sendung> faellig(double jetzt);
  std::optional<Meldung> erledigt(const Sendung& sendung, bool ok, double jetzt);
  std::optional<Meldung> empfangen(const Mdns::Nachricht& nachricht, double jetzt);
  double wartezeit(double jetzt) const;
  std::optional<Mdns::Nachricht> abschied() const;

  // The delay of a shared answer; by default 0.02 to 0.12 s from `zufall`.
  std::function<double()> verzug;

 private:
  using Kennung = std::tuple<std::uint16_t, std::vector<std::string>, Mdns::Bytes>;
  static Kennung kennung(const Mdns::Eintrag& e);
  void beginneProben(double jetzt, double fruehestens);
  std::vector<Mdns::Eintrag> nurErlaubte(const std::vector<Mdns::Eintrag>& liste, double jetzt, double grenze,
                                         bool& gekuerzt) const;

  MdnsAntworter antworter_;
  Lage lage_ = Lage::probe(0);
  std::int64_t streitfaelle_ = 0;
  std::int64_t zurueckgestanden_ = 0;
  std::int64_t gedrosselt_ = 0;
  std::string wunschname_;
  int versuch_ = 1;
  double naechstes_;
  bool standSchon_ = false;
  std::vector<double> streitzeiten_;
  std::optional<Ausstehend> ausstehend_;
  std::map<Kennung, double> zuletztGesendet_;
};

}  // namespace TrelvaniWindowsWerbung
