#pragma once
// How many TLS handshakes may run at once: a bound for all of them and one
// for each source network (Quellnetz: an IPv4 address, an IPv6 /64; an
// address a trusted host came from is a source of its own), so that a flood of connections that never start
// TLS costs neither a thread nor memory per connection. A connection over
// the common bound is closed at once by the caller. Within a source's full
// share the newest attempt gets in and that share's oldest handshake makes
// way (the caller cuts it short), so that a neighbour in the same network
// (every device of a home's IPv6 /64) cannot keep a newcomer out; but only
// once that oldest has run `mindestens` seconds, so that a source that
// keeps one attempt more than its share open cannot make the client start
// handshakes at its own pace (at most `jeQuelle` / `mindestens` a second
// that way), and a newcomer that got in keeps its slot that long. A source
// also has a budget of starts: `stoss` at once, refilled at `jeSekunde` a
// second; a trusted host's handshake that comes to ready gives its start
// back, so the budget bounds all other handshakes of a source, whatever it
// sends: also those an open pairing window lets come to ready.
// A handshake that made way, failed or ran out of time still counts until
// its thread has ended (`ende`): the bounds are on threads, not on
// handshakes still in progress. The cut ones count against the common
// bound; at most `jeQuelle` of a source, and `gesamt` in all, may be ending
// at once, so the handshake threads never exceed 2 * gesamt + vorbehalt.
// Beyond the common bound a few slots are kept for the addresses that a
// trusted host has come from (`bewaehrt`; the owner keeps them across
// restarts): a flood of handshakes that start and then stall, from however
// many other addresses, fills the common slots but cannot keep a paired host
// out. The addresses, each as it stands, are remembered newest first, at
// most `gemerktGrenze` of them, each with the pins of the hosts that came
// from it (newest first, at most `pinsJeAdresse`), so that an address goes
// with the last pin that earned it.
// Times are seconds of a monotonic clock, passed in; the rule reads no clock.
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
  static constexpr double mindestensVorgabe = 0.5;
  static constexpr double jeSekundeVorgabe = 16;
  static constexpr int stossVorgabe = 16;

  // quelleBelegt: the share is full and its oldest has not run `mindestens`
  // yet; it also names why a handshake that made way was cut short.
  // quelleZuOft: the source has used up its budget of starts.
  enum class Urteil { ja, alleBelegt, quelleBelegt, quelleZuOft };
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
                           int vorbehalt = vorbehaltVorgabe, double mindestens = mindestensVorgabe,
                           double jeSekunde = jeSekundeVorgabe, int stoss = stossVorgabe)
      : gesamt_(gesamt),
        jeQuelle_(jeQuelle),
        vorbehalt_(vorbehalt),
        mindestens_(mindestens),
        jeSekunde_(jeSekunde),
        stoss_(stoss) {}

  // Counts the handshake as begun when the verdict is ja; `jetzt` is when.
  Beginn beginne(const std::string& quelle, double jetzt);
  // The handshake came to ready: its slot is free (its thread goes on as the
  // connection's); with `startZurueck` (a host already trusted) its start is
  // given back to its source's budget.
  void bereit(Nummer nummer, bool startZurueck);
  // The handshake's thread has ended (or never ran): whatever it still
  // held is free. Unknown numbers, and those already ready, are ignored.
  void ende(Nummer nummer);
  // Whether the handshake still holds its share's slot (it neither made
  // way nor ended).
  bool laeuft(Nummer nummer) const;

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

  // All counted: the running handshakes and those that made way and whose
  // thread is still ending.
  int laufend() const { return static_cast<int>(laufende_.size()); }
  // Of the share `quelle` counts in: running ones only.
  int laufend(const std::string& quelle) const;
  // Made way, thread still ending.
  int auslaufend() const { return auslaufend_; }

  static const char* text(Urteil urteil);

 private:
  struct Lauf {
    std::string netz;  // the share it counts in
    double seit = 0;
    bool weicht = false;  // made way: counted until its thread ends
  };
  // A share's budget of starts: `stand` at `seit`.
  struct Konto {
    double stand = 0;
    double seit = 0;
  };
  std::string anteil(const std::string& quelle) const;
  void entferne(std::map<Nummer, Lauf>::iterator it);
  Konto& konto(const std::string& netz, double jetzt);
  void raeumeKonten(double jetzt);

  int gesamt_;
  int jeQuelle_;
  int vorbehalt_;
  double mindestens_;
  double jeSekunde_;
  int stoss_;
  int auslaufend_ = 0;
  Nummer naechste_ = 1;
  std::map<Nummer, Lauf> laufende_;
  std::map<std::string, std::set<Nummer>> jeQuelleLaufend_;    // running, by anteil(); the first is the oldest
  std::map<std::string, int> jeQuelleAuslaufend_;             // made way, by anteil()
  std::map<std::string, Konto> konten_;                       // by anteil(); a full one may go
  std::size_t kontenRaeumenAb_ = 256;
  std::vector<Bewaehrt> bewaehrt_;                          // newest first
};

}  // namespace TrelvaniLeitung
