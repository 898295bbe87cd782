#pragma once
// What a side does when only one of the two still trusts the other: which
// calls it refuses, how a dial announces itself, when a renewal is offered
// and who shows the pairing code. Pure rules; every input is a parameter.
#include <cstdint>
#include <optional>
#include <string_view>

#include "Trelvani/Domain/SetupMacRow.h"

namespace Trelvani {

struct OneSidedPairingRule {
  // known: the key is in the trust list; unknown: the list was read and the
  // key is not in it; unavailable: the trust state cannot be told.
  enum class PeerTrust : std::uint8_t { known = 0, unknown = 1, unavailable = 2 };

  enum class Rejection : std::uint8_t { hostUnknown, tlsTrust, newKey };

  // A caller claiming a pairing that this side does not hold is refused on
  // the control channel while trust is enforced.
  static constexpr bool refusesCaller(bool enforcing, PeerTrust callerTrust, bool isControlChannel,
                                      bool callerAnnouncesPairedCall) {
    return enforcing && isControlChannel && callerAnnouncesPairedCall && callerTrust == PeerTrust::unknown;
  }
  static constexpr bool announcesPairedCall(bool isOutgoing, bool isControlChannel, bool isPairingDial,
                                            PeerTrust peerTrust) {
    return isOutgoing && isControlChannel && !isPairingDial && peerTrust == PeerTrust::known;
  }
  static constexpr bool announcesPairingDial(bool isOutgoing, bool isControlChannel, bool isPairingDial) {
    return isOutgoing && isControlChannel && isPairingDial;
  }
  static constexpr bool skipsRemovedCaller(bool removedHere, bool callerAnnouncesPairingDial) {
    return removedHere && !callerAnnouncesPairingDial;
  }
  static constexpr bool offersRenewal(bool actsAsHost, bool isOutgoing, bool isPairingDial, bool peerPairedHere) {
    return actsAsHost && isOutgoing && !isPairingDial && peerPairedHere;
  }
  static constexpr SetupMacRow::State rowState(SetupMacRow::State state, bool renewalOffered) {
    if (renewalOffered && (state == SetupMacRow::State::pairedReady || state == SetupMacRow::State::pairedAway))
      return SetupMacRow::State::renewPairing;
    return state;
  }
  static constexpr bool hostShowsCode(PeerTrust peerTrust, bool isRenewalDial) {
    switch (peerTrust) {
      case PeerTrust::known: return isRenewalDial;
      case PeerTrust::unknown: return true;
      case PeerTrust::unavailable: return false;
    }
    return false;
  }
};

constexpr std::string_view rawValue(OneSidedPairingRule::Rejection r) {
  switch (r) {
    case OneSidedPairingRule::Rejection::hostUnknown: return "host-unknown";
    case OneSidedPairingRule::Rejection::tlsTrust: return "tls-trust";
    case OneSidedPairingRule::Rejection::newKey: return "new-key";
  }
  return "";
}

}  // namespace Trelvani
