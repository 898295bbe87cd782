#pragma once
// How many TLS handshakes may run at once: a bound for all of them and one
// for each source network (Quellnetz: an IPv4 address, an IPv6 /64; an
// address a trusted host came from is a source of its own), so that a flood of connections that never start
// TLS costs neither a thread nor memory per connection. A connection over
// the common bound is closed at once by the caller. Within a source's full
// share the newest attempt gets in and that share's oldest handshake makes
// way (the caller cuts it short), so that a neighbour in the same network
// (every device of a home's IPv6 /64) cannot keep a newcomer out.
// Beyond the common bound a few slots are kept for the addresses that a
// trusted host has come from (`bewaehrt`; the owner keeps them across
// restarts): a flood of handshakes that start and then stall, from however
// many other addresses, fills the common slots but cannot keep a paired host
// out. The addresses, each as it stands, are remembered newest first, at
// most `gemerktGrenze` of them, each with the pins of the hosts that came
// from it (newest first, at most `pinsJeAdresse`), so that an address goes
// with the last pin that earned it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace TrelvaniLeitung {

class Handschlagregel {
 public:
  static constexpr int gesamtVorgabe = 64;
  static constexpr int jeQuelleVorgabe = 8;
  static constexpr int vorbehaltVorgabe = 8;
  static constexpr std::size_t gemerktGrenze = 64;
  static constexpr std::size_t pinsJeAdresse = 4;

  // quelleBelegt is no verdict of beginne (the share's oldest makes way); it
  // names why a handshake that made way was cut short.
  enum class Urteil { ja, alleBelegt, quelleBelegt };
  using Nummer = std::uint64_t;

  struct Beginn {
    Urteil urteil = Urteil::alleBelegt;
    Nummer nummer = 0;                 // the handshake's, when ja
    std::optional<Nummer> verdraengt;  // the one of its share that made way for it
    bool operator==(const Beginn&) const = default;
  };

  // An address a trusted host came from, with the pins of the hosts that
  // came from it; none when the pin is not known (a file of an older
  // client named only the address).
  struct Bewaehrt {
    std::string adresse;
    std::vector<std::string> pins;  // newest first
    bool operator==(const Bewaehrt&) const = default;
  };

  explicit Handschlagregel(int gesamt = gesamtVorgabe, int jeQuelle = jeQuelleVorgabe,
                           int vorbehalt = vorbehaltVorgabe)
      : gesamt_(gesamt), jeQuelle_(jeQuelle), vorbehalt_(vorbehalt) {}

  // Counts the handshake as begun when the verdict is ja.
  Beginn beginne(const std::string& quelle);
  // A begun handshake is over (done or failed). Unknown numbers, and those
  // that made way, are ignored.
  void ende(Nummer nummer);
  // Whether the handshake still holds its slot.
  bool laeuft(Nummer nummer) const { return laufende_.count(nummer) > 0; }

  // The host with `pin` has come from `quelle`: its handshakes may also take
  // the kept slots from now on. An empty pin adds the address without one.
  void bewaehrt(const std::string& quelle, const std::string& pin);
  bool istBewaehrt(const std::string& quelle) const;
  // Newest first.
  const std::vector<Bewaehrt>& bewaehrte() const { return bewaehrt_; }
  // The host with `pin` is no longer trusted: the pin goes from every
  // address, and an address goes when no pin is left for it; so does every
  // address without a known pin, which may have been that host's. True when
  // anything changed.
  bool vergiss(const std::string& pin);
  // Keeps only the pins `gilt` accepts; an address goes when none of its
  // pins is left. Addresses without a known pin stay. True when anything changed.
  bool behalte(const std::function<bool(const std::string& pin)>& gilt);

  int laufend() const { return laufend_; }
  // Of the share `quelle` counts in.
  int laufend(const std::string& quelle) const;

  static const char* text(Urteil urteil);

 private:
  std::string anteil(const std::string& quelle) const;
  void entferne(Nummer nummer);

  int gesamt_;
  int jeQuelle_;
  int vorbehalt_;
  int laufend_ = 0;
  Nummer naechste_ = 1;
  std::map<Nummer, std::string> laufende_;                  // the share each counts in
  std::map<std::string, std::set<Nummer>> jeQuelleLaufend_;  // by anteil(); the first is the oldest
  std::vector<Bewaehrt> bewaehrt_;                          // newest first
};

}  // namespace TrelvaniLeitung
