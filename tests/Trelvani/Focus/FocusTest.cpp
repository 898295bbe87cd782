/*
 * Checks two small parts of the focus interface without a real manager: the text produced for each
 * kind of focus error, and the default answer to whether a manager has the focus. The second needs
 * a concrete class, so a stub fills in the abstract methods and lets the test choose the state.
 */
#include <gtest/gtest.h>

#include "Trelvani/Focus/FocusError.h"
#include "Trelvani/Focus/FocusManager.h"

using namespace Trelvani;

TEST(FocusError, Descriptions) {
  // Parsed from lower case on purpose: the expected text shows it in capitals, so the description
  // prints the normalised form and not the input.
  const UUID a = *UUID::parse("00112233-4455-6677-8899-aabbccddeeff");
  const UUID b = *UUID::parse("DA0DDABA-4B15-6961-C049-AB4B85B6D0BC");
  struct Case {
    FocusError error;
    const char* text;
  };
  // The texts are compared in full, so a changed wording, or expected and actual token swapped in
  // the mismatch, fails here.
  const Case cases[] = {
      {FocusError::InvalidState{"idle"}, "Invalid state: idle"},
      {FocusError::TokenMismatch{a, b},
       "Token mismatch: expected 00112233-4455-6677-8899-AABBCCDDEEFF, got DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"},
      {FocusError::NetworkError{"closed"}, "Network error: closed"},
      {FocusError::ClientFailure{b}, "Client heartbeat timeout: DA0DDABA-4B15-6961-C049-AB4B85B6D0BC"},
      {FocusError::NoNeighborDevice{Edge::top}, "No neighbor device at edge: top"},
      {FocusError::MasterFailure{}, "Master heartbeat timeout - activating Safe Mode"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.errorDescription(), c.text);
}

namespace {
// Implements only the state; everything else does nothing.
class StateOnly final : public FocusManager {
 public:
  // Public so that the test can set it directly; the state getter returns it unchanged.
  FocusState state = FocusState::inactive;
  void start() override {}
  void stop() override {}
  // hasFocus() is deliberately not overridden in this class. The inherited version runs and gets
  // its answer through this getter.
  FocusState getCurrentFocusState() const override { return state; }
  std::optional<UUID> getCurrentToken() const override { return std::nullopt; }
  void handleEdgeDetection(Edge, double, double) override {}
  void transferFocusToDevice(const UUID&, Edge, double, FocusPlacement) override {}
  void requestKeyboardSwitch(Edge) override {}
  void releaseFocus(Edge, double, FocusPlacement) override {}
  void handleGrantFocus(const GrantFocusMessage&) override {}
  void handleFocusAcquired(const FocusAcquiredMessage&) override {}
  void handleReleaseFocus(const ReleaseFocusMessage&) override {}
  void handleReleaseAck(const ReleaseAckMessage&) override {}
  void handleDenyRelease(const DenyReleaseMessage&) override {}
  void handleDenyFocus(const DenyFocusMessage&) override {}
  void handleHeartbeat(const HeartbeatMessage&) override {}
  void handleHeartbeatAck(const HeartbeatAckMessage&) override {}
  void handleFocusRevoked(const FocusRevokedMessage&) override {}
  void onFocusStateChanged(StateHandler) override {}
  void onFocusError(ErrorHandler) override {}
  void onSendMessage(SendHandler) override {}
  void onFocusAcquired(AcquiredHandler) override {}
  void onFocusLost(LostHandler) override {}
  void onResolveActiveDevice(ResolveHandler) override {}
  void onCheckSameMac(SameMacHandler) override {}
};
}  // namespace

TEST(FocusManager, DefaultHasFocusMeansActive) {
  StateOnly m;
  // Transferring and releasing count as not having the focus. The states are listed by hand, so a
  // new one has to be added here to be covered.
  for (auto s : {FocusState::inactive, FocusState::active, FocusState::transferring, FocusState::releasing}) {
    m.state = s;
    // The streamed raw value names the failing state, which the loop would otherwise hide.
    EXPECT_EQ(m.hasFocus(), s == FocusState::active) << rawValue(s);
  }
}
