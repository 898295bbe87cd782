#pragma once
// The one DNS-SD service instance the client announces, and every message of
// its responder: probe, announcement, goodbye, answers to queries, and the
// judgements on received messages (conflict, simultaneous-probe tie-break,
// known answer). Publishes no address records. A plain value.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TrelvaniWindowsWerbung/Werbung/Mdns.h"

namespace TrelvaniWindowsWerbung {

class MdnsAntworter {
 public:
  using Paar = std::pair<std::string, std::string>;

  static constexpr int proben = 3;
  static constexpr double probenabstand = 0.25;
  static constexpr int ankuendigungen = 2;
  static constexpr double ankuendigungsabstand = 1.0;
  static const Mdns::Name& dienstliste();
  static const std::vector<std::string>& echteTypen();

  struct Antwort {
    Mdns::Nachricht nachricht;
    bool geteilt = false;  // holds a shared record: sent after a random 20 to 120 ms
    bool operator==(const Antwort&) const = default;
  };
  enum class Probenvergleich { keinStreit, gewonnen, verloren };

  // Nothing when a value is unusable: no instance name left after cleaning,
  // an invalid service type, port 0, no host label (or one over 63 bytes),
  // or an invalid TXT pair.
  static std::optional<MdnsAntworter> erzeuge(const std::string& instanz, const std::string& typ,
                                              const std::string& rechner, std::uint16_t port,
                                              const std::vector<Paar>& txt);

  std::string instanz;
  std::string typ;
  std::string rechner;
  std::uint16_t port = 0;
  std::vector<Paar> txt;
  std::uint32_t ttl = 120;

  Mdns::Name typName() const;
  Mdns::Name instanzName() const;
  Mdns::Name rechnerName() const;
  Mdns::Srv srvDaten() const;
  Mdns::Txt txtDaten() const;

  Mdns::Eintrag ptr(std::uint32_t ttl) const;
  Mdns::Eintrag srv(std::uint32_t ttl, bool flush = true) const;
  Mdns::Eintrag txtEintrag(std::uint32_t ttl, bool flush = true) const;
  Mdns::Eintrag liste(std::uint32_t ttl) const;

  Mdns::Nachricht probe() const;
  Mdns::Nachricht ankuendigung() const;
  Mdns::Nachricht abschied() const;

  std::optional<Antwort> antwort(const Mdns::Nachricht& nachricht) const;
  bool streit(const Mdns::Nachricht& nachricht) const;
  Probenvergleich probenvergleich(const Mdns::Nachricht& nachricht) const;
  static bool bekannt(const Mdns::Eintrag& eintrag, const Mdns::Nachricht& nachricht);
  static bool gleicheDaten(const Mdns::Daten& a, const Mdns::Daten& b);
  static std::string naechsterName(const std::string& name, int versuch);
  static bool istEchterTyp(const std::string& typ);

  bool operator==(const MdnsAntworter&) const = default;

 private:
  MdnsAntworter() = default;
};

}  // namespace TrelvaniWindowsWerbung
