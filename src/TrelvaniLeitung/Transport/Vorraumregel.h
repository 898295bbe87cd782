#pragma once
// Who may wait for a handshake: an accepted connection waits, without a
// thread, until its first TLS record is complete, and only then gets a
// handshake slot (Handschlagregel). A flood of connections that send nothing,
// or half a record, must not keep a real host out, and must not cost more
// than a bounded room:
// - a connection gets `frist` seconds for its first record (a real client
//   sends it right after connecting);
// - each source network (Quellnetz: an IPv4 address, an IPv6 /64) holds at
//   most `jeQuelle` places; when a newcomer's network holds its share, that
//   network's longest-waiting place makes way for it;
// - else, when the room is full, the connection that has waited longest
//   makes way for the newcomer, so that the newest attempt always gets in
//   and a flood from one network costs the others nothing; a place of an
//   address a trusted host came from (`eigen`) makes way only when no other
//   is left, so a flood that fills the room just as a paired host comes (as
//   when the client starts into the backlog of a flood) cannot push it out. A host's
//   connection leaves the room as soon as its first record is complete, long
//   before `platz` later arrivals can push it out.
// Age is the measure, not bytes seen: a host's connection that was accepted
// a moment ago has sent nothing yet, while a flood connection may have sent
// part of a record long before.
// Times are seconds of a monotonic clock, passed in; the rule reads no clock.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace TrelvaniLeitung {

class Vorraumregel {
 public:
  static constexpr int platzVorgabe = 256;
  static constexpr int jeQuelleVorgabe = 8;
  static constexpr double fristVorgabe = 2.0;

  using Nummer = std::uint64_t;

  struct Aufnahme {
    bool ja = false;                   // false only for a room without places
    Nummer nummer = 0;                 // the newcomer's place, when ja
    std::optional<Nummer> verdraengt;  // the place that made way for it
    bool imAnteil = false;             // it made way within the network's share
    bool operator==(const Aufnahme&) const = default;
  };

  explicit Vorraumregel(int platz = platzVorgabe, int jeQuelle = jeQuelleVorgabe, double frist = fristVorgabe)
      : platz_(platz), jeQuelle_(jeQuelle), frist_(frist) {}

  // With `eigen` the address is a source of its own (one a trusted host came
  // from), not one of its network: a neighbour in its /64 cannot use up its share.
  Aufnahme nimmAuf(const std::string& quelle, double jetzt, bool eigen = false);
  // The connection left the room (its first record is complete, or it
  // closed). Unknown numbers change nothing.
  void geht(Nummer nummer);
  // The places whose time is up at `jetzt`, oldest first; they are out.
  std::vector<Nummer> abgelaufen(double jetzt);
  // When the next place's time is up; nothing while the room is empty.
  std::optional<double> naechsteFrist() const;

  int wartend() const { return static_cast<int>(plaetze_.size()); }
  // Of the network `quelle` belongs to.
  int wartend(const std::string& quelle) const;

  // Log reasons of the ways out other than a complete record: made way
  // within its network's share, made way in the full room, time up.
  static constexpr const char* quelleBelegt = "waiting-busy-source";
  static constexpr const char* verdraengtText = "handshakes-stale";
  static constexpr const char* abgelaufenText = "handshakes-late";

 private:
  struct Platz {
    std::string netz;
    double seit = 0;
  };
  void entferne(std::map<Nummer, Platz>::iterator it);

  int platz_;
  int jeQuelle_;
  double frist_;
  Nummer naechste_ = 1;
  // By number, which is the order of arrival: the first is the oldest.
  std::map<Nummer, Platz> plaetze_;
  std::map<std::string, std::set<Nummer>> jeQuelleWartend_;  // by Quellnetz; the first is the oldest
  std::set<Nummer> gemein_;                                  // the places not `eigen`, oldest first
};

}  // namespace TrelvaniLeitung
