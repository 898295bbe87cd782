#pragma once
// How many TLS handshakes may run at once: a bound for all of them and one
// for each source address, so that a flood of connections that never start
// TLS costs neither a thread nor memory per connection. A connection over
// either bound is closed at once by the caller.
#include <cstdint>
#include <map>
#include <string>

namespace TrelvaniLeitung {

class Handschlagregel {
 public:
  static constexpr int gesamtVorgabe = 64;
  static constexpr int jeQuelleVorgabe = 8;

  enum class Urteil { ja, alleBelegt, quelleBelegt };

  explicit Handschlagregel(int gesamt = gesamtVorgabe, int jeQuelle = jeQuelleVorgabe)
      : gesamt_(gesamt), jeQuelle_(jeQuelle) {}

  // Counts the handshake as begun when the verdict is ja.
  Urteil beginne(const std::string& quelle);
  // A begun handshake is over (done or failed). Unknown sources are ignored.
  void ende(const std::string& quelle);

  int laufend() const { return laufend_; }
  int laufend(const std::string& quelle) const;

  static const char* text(Urteil urteil);

 private:
  int gesamt_;
  int jeQuelle_;
  int laufend_ = 0;
  std::map<std::string, int> jeQuelleLaufend_;
};

}  // namespace TrelvaniLeitung
