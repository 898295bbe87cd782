#pragma once
// Which of two crossing bulk connections between the same two ends survives:
// both ends keep the one dialled by the end with the smaller pin, and a
// channel this end dialled itself is kept for a short grace period.
#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

struct BulkChannelRace {
  static constexpr double grace = 2.0;  // seconds

  struct Existing {
    enum class Kind { open, none, dialing };
    Kind kind = Kind::none;
    bool dialedByUs = false;  // open only
    double age = 0;           // open only, seconds

    static Existing open(bool dialedByUs, double age) { return {Kind::open, dialedByUs, age}; }
    static Existing none() { return {}; }
    static Existing dialing() { return {Kind::dialing}; }
    friend bool operator==(const Existing& a, const Existing& b) {
      if (a.kind != b.kind) return false;
      return a.kind != Kind::open || (a.dialedByUs == b.dialedByUs && a.age == b.age);
    }
  };

  enum class Outcome { acceptIncoming, rejectIncoming };

  static Outcome incoming(const Existing& existing, Crypto::ByteView localPin, Crypto::ByteView peerPin);
  // Whether to keep the connection this end just dialled.
  static bool ownDialCompleted(bool existingOpen) { return !existingOpen; }
};

}  // namespace Trelvani
