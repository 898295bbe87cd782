/*
 * Models a pairing attempt as one value that holds a single stage at a time, together with the
 * data that stage needs. Failure reasons convert to a fixed text and back. The renewal rules are
 * pure functions: classify turns two observations into a rejection, and hostStartsByItself weighs
 * such a rejection against the time of the last automatic start. Nothing here reads a clock or
 * remembers a start, so the caller keeps both times.
 */
#pragma once
// Where a pairing attempt stands, for the host's interface, and the rules
// for renewing a pairing that one side lost.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Trelvani/Protocol/OneSidedPairingRule.h"

namespace Trelvani {

enum class PairingFailure : std::uint8_t { notReady, declined, mismatch, lost, busy };

constexpr std::string_view rawValue(PairingFailure f) {
  switch (f) {
    case PairingFailure::notReady: return "not-ready";
    case PairingFailure::declined: return "declined";
    case PairingFailure::mismatch: return "mismatch";
    case PairingFailure::lost: return "lost";
    case PairingFailure::busy: return "busy";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "";
}
// Tries each listed reason against its rawValue text. A new reason has to join this list as well
// as the switch above, or its text could be written but not read back.
constexpr std::optional<PairingFailure> pairingFailure(std::string_view raw) {
  for (auto f : {PairingFailure::notReady, PairingFailure::declined, PairingFailure::mismatch, PairingFailure::lost,
                 PairingFailure::busy})
    if (raw == rawValue(f)) return f;
  return std::nullopt;
}

struct PairingProgress {
  struct Dialing {
    std::string mac;
    bool operator==(const Dialing&) const = default;
  };
  struct Code {
    std::string mac;
    std::string sas;
    bool incoming = false;
    bool operator==(const Code&) const = default;
  };
  struct WaitingForOther {
    std::string mac;
    bool operator==(const WaitingForOther&) const = default;
  };
  struct Paired {
    std::string mac;
    bool operator==(const Paired&) const = default;
  };
  struct Failed {
    std::string mac;
    PairingFailure reason = PairingFailure::notReady;
    bool operator==(const Failed&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };

  // Idle is the last alternative, so the initialiser is needed: a default-constructed variant
  // would start as Dialing with an empty mac.
  std::variant<Dialing, Code, WaitingForOther, Paired, Failed, Idle> value = Idle{};

  // The machine of every case but idle.
  std::optional<std::string> mac() const {
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
          // Decided at compile time for each alternative, so a new stage with a mac field is
          // covered without a change here.
          if constexpr (requires { v.mac; }) {
            return v.mac;
          } else {
            return std::nullopt;
          }
        },
        value);
  }
  // A new stage that is still under way must be added here, or it counts as finished.
  bool isBusy() const {
    return std::holds_alternative<Dialing>(value) || std::holds_alternative<Code>(value) ||
           std::holds_alternative<WaitingForOther>(value);
  }
  friend bool operator==(const PairingProgress&, const PairingProgress&) = default;
};

struct PairingRenewalRule {
  static constexpr double autoStartPause = 600.0;  // seconds between two automatic renewal starts

  // The order sets the priority: if both flags are true the result is hostUnknown, and tlsTrust is
  // left for when neither is.
  static constexpr OneSidedPairingRule::Rejection classify(bool peerSaysHostUnknown,
                                                           bool ownVerifyRejectedUnknownPin) {
    if (peerSaysHostUnknown) return OneSidedPairingRule::Rejection::hostUnknown;
    if (ownVerifyRejectedUnknownPin) return OneSidedPairingRule::Rejection::newKey;
    return OneSidedPairingRule::Rejection::tlsTrust;
  }
  // Dates are seconds on one clock of the caller's choice.
  static constexpr bool hostStartsByItself(OneSidedPairingRule::Rejection rejection, bool actsAsHost,
                                           bool pairingBusy, std::optional<double> lastAutoStart, double now) {
    if (rejection != OneSidedPairingRule::Rejection::newKey || !actsAsHost || pairingBusy) return false;
    if (!lastAutoStart) return true;
    // With a last start at 1000, a call at 1599 is refused and one at 1600 is allowed. A clock
    // that went backwards gives a negative difference and also waits.
    return now - *lastAutoStart >= autoStartPause;
  }
  static constexpr bool clientShowsCard(bool isIncoming, bool isControlChannel, bool callerTrusted,
                                        bool callerAnnouncesPairingDial) {
    return isIncoming && isControlChannel && callerTrusted && callerAnnouncesPairingDial;
  }
};

}  // namespace Trelvani
