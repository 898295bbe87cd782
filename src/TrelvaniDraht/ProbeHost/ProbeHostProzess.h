#pragma once
// One run of the host simulator: it dials the client, completes TLS as the
// TLS client, builds one protocol session per connection, runs its mode
// (logins, a held run with focus switches, an everyday hold with redials, or
// a pairing), takes commands from a command file in hold mode, and ends the
// process with 0 when everything went as expected, else 1. Every piece of
// state lives on the main queue; the TLS, UDP and command threads post to it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniDraht/TLS/TLSKontext.h"
#include "TrelvaniDraht/TLS/TLSVerbindung.h"
#include "TrelvaniLeitung/Vertrauen/Vertrauensliste.h"
#include "TrelvaniProbeHost/ProbeHostSitzung.h"

namespace TrelvaniDraht {

class ProbeHostProzess : public std::enable_shared_from_this<ProbeHostProzess> {
 public:
  struct Modus {
    struct Anmelden {
      std::int64_t anzahl = 1;
      bool operator==(const Anmelden&) const = default;
    };
    struct Lauf {
      std::int64_t wechsel = 0;
      double dauer = 0;
      double danachAlle = 0;
      double ruheZuerst = 0;
      bool operator==(const Lauf&) const = default;
    };
    struct Halten {
      double dauer = 0;
      bool operator==(const Halten&) const = default;
    };
    struct Koppeln {
      bool operator==(const Koppeln&) const = default;
    };
    std::variant<Anmelden, Lauf, Halten, Koppeln> wert = Anmelden{};
    bool operator==(const Modus&) const = default;
    // The case name and its values: "lauf(wechsel: 3, dauer: 30.0, …)".
    std::string text() const;
  };

  struct Einstellung {
    Einstellung(std::string name, std::string ziel, std::string zielName, std::string datenOrdner)
        : name(std::move(name)), ziel(std::move(ziel)), zielName(std::move(zielName)), datenOrdner(std::move(datenOrdner)) {}
    std::string name;
    std::string ziel;
    std::string zielName;
    std::optional<std::string> schnittstelle;
    std::uint16_t tcpPort = 47265;
    std::uint16_t udpPort = 47266;
    std::string datenOrdner;
    Modus modus;
    bool spiegeln = false;
    bool zahlencodeInsProtokoll = false;
    bool jedenClientAnnehmen = false;
    // Seconds each TLS handshake waits before it answers the client's first
    // flight (measurements only: a host that takes longer to finish).
    double handschlagVerzug = 0;
    std::int64_t wandJedes = 0;
    double neuwahlNachAbriss = 3.0;
    double versuchAbstand = 3.0;
    double wechselAlle = 0;
    std::optional<std::string> befehlsPfad;
    bool sanft = false;
  };

  // Ends the process: flushes standard output and exits with 0 or 1.
  using Schluss = std::function<void(bool erfolg)>;

  static std::shared_ptr<ProbeHostProzess> erzeuge(Einstellung einstellung, Trelvani::MainQueue& queue,
                                                   Schluss schluss = {});

  // Prepares identity, TLS context and trust list and schedules the first
  // dial. Throws an exception whose what() names the reason.
  void starte();
  // One line of the command file (hold mode).
  void befehl(const std::string& zeile);

  // Quantile text of a sorted list: "-" when empty.
  static std::string stelle(double q, const std::vector<std::int64_t>& sortiert);
  // A session's end reason as the end line says it: in words, the reason
  // itself in brackets; one without words as it is. `koppeln`: the
  // pairing mode; `helloDa`: the client's hello had arrived.
  static std::string endeInWorten(const std::string& grund, bool koppeln, bool helloDa);
  // What went wrong in a run, in words, one entry per failed check; empty
  // when everything went as expected. `grund` is the session's end reason,
  // `wechselOk` of `wechselSoll` focus switches came back, `wechselFehl`
  // are the failed ones.
  static std::vector<std::string> laufMaengel(const TrelvaniProbeHost::ProbeHostSitzung::Zahlen& z,
                                              const std::string& grund, std::int64_t wechselOk,
                                              std::int64_t wechselSoll, const std::vector<std::string>& wechselFehl);

  const Einstellung einstellung;
  const std::shared_ptr<TrelvaniProbeHost::ProbeHostSitzung>& sitzung() const { return sitzung_; }
  const std::vector<std::string>& gescheitert() const { return gescheitert_; }
  std::int64_t gelungen() const { return gelungen_; }

 private:
  using Sitzung = TrelvaniProbeHost::ProbeHostSitzung;

  ProbeHostProzess(Einstellung einstellung, Trelvani::MainQueue& queue, Schluss schluss);

  double jetzt() const;
  void nachSekunden(double sekunden, std::function<void(ProbeHostProzess&)> aufgabe);
  Trelvani::MainQueue::TimerId alleSekunden(double sekunden, std::function<void(ProbeHostProzess&)> aufgabe);

  // Connection.
  void waehle();
  void bereit(const std::shared_ptr<TLSVerbindung>& leitung, std::int64_t ms);
  void leitungZuEnde(const std::shared_ptr<TLSVerbindung>& leitung, const std::string& grund, bool abgelehnt);
  void schliesseUDP();

  // Modes and verdict.
  void clientBereit(const std::shared_ptr<Sitzung>& sitzung, std::int64_t ms);
  void warteAufEcho(std::weak_ptr<Sitzung> sitzung, double beginn, std::function<void(bool)> fertig);
  void verbindungZuEnde(const std::string& grund);
  void laufZusammenfassung(const Sitzung::Zahlen& z, const std::string& grund);
  void rundeZuEnde(bool erfolg, const std::string& text);
  void planeNeuwahl(bool nachAbriss);
  void beendeHalten(const std::string& grund);
  void meldeStand(Sitzung& sitzung);
  void beendeProzess();
  bool istHalten() const { return std::holds_alternative<Modus::Halten>(einstellung.modus.wert); }

  // Commands.
  void rolle(std::int16_t dx, std::int16_t dy, std::int64_t anzahl, std::int64_t abstandMs, std::int64_t gesendet);
  // "strom <per second> <seconds>": pointer moves one point right and left
  // in turn, paced to the rate, for that long; ends with "probe.stream".
  void stroeme(std::int64_t proSekunde, double sekunden);
  void stromTakt();

  Trelvani::MainQueue& queue_;
  Schluss schluss_;
  std::shared_ptr<TLSKontext> kontext_;
  std::shared_ptr<TrelvaniLeitung::Vertrauensliste> vertrauen_;
  std::shared_ptr<TLSVerbindung> leitung_;
  std::shared_ptr<Sitzung> sitzung_;
  std::shared_ptr<UDPSteckdose> udp_;
  Trelvani::SocketAddress udpZiel_;
  Trelvani::SocketAddress udpStart_;
  std::int64_t runde_ = 0;
  std::int64_t gelungen_ = 0;
  std::vector<std::string> gescheitert_;
  std::vector<std::string> codes_;
  double laufBeginn_;
  std::int64_t wechselOk_ = 0;
  std::vector<std::string> wechselFehl_;
  Trelvani::MainQueue::TimerId takt_ = 0;
  bool fertig_ = false;
  std::int64_t verbindungen_ = 0;
  std::int64_t fehlversuche_ = 0;
  double versuchBeginn_;
  struct Abriss {
    double zeit;
    std::string grund;
  };
  std::optional<Abriss> letzterAbriss_;
  std::vector<std::int64_t> wiederDa_;
  std::vector<std::string> abrisse_;
  Trelvani::MainQueue::TimerId wechselTakt_ = 0;
  bool haltenEnde_ = false;
  struct Strom {
    Trelvani::MainQueue::TimerId takt = 0;
    double beginn = 0;
    double sekunden = 0;
    std::int64_t proSekunde = 0;
    std::int64_t gesendet = 0;
  };
  Strom strom_;
};

}  // namespace TrelvaniDraht
