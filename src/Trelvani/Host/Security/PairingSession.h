#pragma once
// The host's pairing window: the rules (how long it stays open, how many
// wrong codes it takes, when a refused peer may be offered again) and the
// process-wide holder that applies them under a lock and remembers, per
// peer key pin, when an offer was last refused.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Trelvani/Domain/Date.h"

namespace Trelvani {

namespace PairingWindow {

inline constexpr double windowDuration = 120;
inline constexpr double testModeAutoDismiss = 60;
inline constexpr std::int64_t maxAttempts = 5;
inline constexpr double retryInterval = 5;

struct State {
  std::optional<Date> openedAt;
  std::int64_t attempts = 0;
  bool held = false;
  static State closed() { return {}; }
  bool operator==(const State&) const = default;
};

enum class ClosedReason { never, confirmed, tooManyAttempts, expired, cancelled };
std::string_view rawValue(ClosedReason reason);
std::optional<ClosedReason> closedReasonFromRaw(std::string_view raw);

State opened(Date at);
State held(Date at);
bool isOpen(const State& state, Date now, bool testMode = false);
std::optional<ClosedReason> closedReason(const State& state, Date now, bool testMode = false);
// The new state and whether the code paired.
std::pair<State, bool> attempt(const State& state, bool digitsMatch, Date now, bool testMode = false);
bool mayOfferAgain(std::optional<Date> refusedAt, Date now);
bool shouldPrompt(bool requireTrust, bool isKnownPeer);

}  // namespace PairingWindow

// Any thread: every operation runs under one lock.
class PairingSession {
 public:
  using Clock = std::function<Date()>;
  using Pin = std::vector<std::uint8_t>;

  // The process's session: the wall clock, test mode from the launch options.
  static PairingSession& shared();
  // `testMode` is asked once, on first use.
  PairingSession(Clock clock, std::function<bool()> testMode);

  bool isOpen();
  PairingWindow::State current();
  std::optional<PairingWindow::ClosedReason> closedReason();
  void open();
  void hold();
  void close();
  void forgetRefusals();
  struct Attempt {
    bool paired = false;
    std::int64_t attempts = 0;
    bool operator==(const Attempt&) const = default;
  };
  Attempt attempt(bool digitsMatch);
  bool mayOffer(const Pin& pin);
  void noteRefusal(const Pin& pin);
  double cooldownRemaining(const Pin& pin);
  double effectiveDuration();

 private:
  bool testModeLocked();

  std::mutex lock_;
  PairingWindow::State state_;
  std::map<Pin, Date> refused_;
  std::optional<bool> testMode_;
  Clock clock_;
  std::function<bool()> readTestMode_;
};

}  // namespace Trelvani
