#pragma once
// How many TLS handshakes may run at once: a bound for all of them and one
// for each source network (Quellnetz: an IPv4 address, an IPv6 /64; an
// address a trusted host came from is a source of its own), so that a flood of connections that never start
// TLS costs neither a thread nor memory per connection. A connection over
// either bound is closed at once by the caller.
// Beyond the common bound a few slots are kept for the addresses that a
// trusted host has come from (`bewaehrt`; the owner keeps them across
// restarts): a flood of handshakes that start and then stall, from however
// many other addresses, fills the common slots but cannot keep a paired host
// out. The addresses, each as it stands, are remembered newest first, at
// most `gemerktGrenze` of them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TrelvaniLeitung {

class Handschlagregel {
 public:
  static constexpr int gesamtVorgabe = 64;
  static constexpr int jeQuelleVorgabe = 8;
  static constexpr int vorbehaltVorgabe = 8;
  static constexpr std::size_t gemerktGrenze = 64;

  enum class Urteil { ja, alleBelegt, quelleBelegt };

  explicit Handschlagregel(int gesamt = gesamtVorgabe, int jeQuelle = jeQuelleVorgabe,
                           int vorbehalt = vorbehaltVorgabe)
      : gesamt_(gesamt), jeQuelle_(jeQuelle), vorbehalt_(vorbehalt) {}

  // Counts the handshake as begun when the verdict is ja.
  Urteil beginne(const std::string& quelle);
  // A begun handshake is over (done or failed). Unknown sources are ignored.
  void ende(const std::string& quelle);
  // A trusted host has come from `quelle`: its handshakes may also take the
  // kept slots from now on.
  void bewaehrt(const std::string& quelle);
  bool istBewaehrt(const std::string& quelle) const;
  // Newest first.
  const std::vector<std::string>& bewaehrte() const { return bewaehrt_; }

  int laufend() const { return laufend_; }
  // Of the share `quelle` counts in.
  int laufend(const std::string& quelle) const;

  static const char* text(Urteil urteil);

 private:
  std::string anteil(const std::string& quelle) const;

  int gesamt_;
  int jeQuelle_;
  int vorbehalt_;
  int laufend_ = 0;
  std::map<std::string, int> jeQuelleLaufend_;  // by anteil()
  std::vector<std::string> bewaehrt_;  // newest first
};

}  // namespace TrelvaniLeitung
