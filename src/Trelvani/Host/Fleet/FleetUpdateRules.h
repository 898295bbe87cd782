#pragma once
// Decisions of a fleet software update: whether it is on, whether a machine
// skips its own check, whether a client takes the host's hint and when it
// defers, how the host rates its clients, when the host updates itself, and
// how latecomers, lost links and continued runs are treated. No state, no
// I/O, no clock: times are seconds, points in time wall-clock dates.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Host/Protocol/FleetUpdateMessages.h"

namespace Trelvani::FleetUpdateRules {

inline constexpr double quietSeconds = 15;
inline constexpr double deferRecheckInterval = 10;
inline constexpr double hostDeadline = 600;
inline constexpr double hostWaitsForDeferredWithin = 30;
inline constexpr double deferStartGrace = 20;
inline constexpr double latecomerRepeatInterval = 30;
inline constexpr double resumeLinkGrace = 60;
inline constexpr double restartReturnGrace = 30;

// The host's rating of one client in a run.
enum class ClientState { pending, working, deferred, done, failed, needsUser, offline, incapable };

std::string_view rawValue(ClientState state);
std::optional<ClientState> clientStateFromRaw(std::string_view raw);
inline bool isSettled(ClientState state) { return state >= ClientState::deferred; }

struct HintVerdict {
  bool accepted = false;
  std::string reason;  // why it is ignored
  static HintVerdict accept() { return {true, {}}; }
  static HintVerdict ignore(std::string why) { return {false, std::move(why)}; }
  bool operator==(const HintVerdict&) const = default;
};

enum class LinkDownEffect { none, offline, restart };

bool isEnabled(bool isDebugBuild, std::optional<bool> flag);
std::optional<std::string> suppressOwnCheck(bool enabled, bool isHost, bool isClient, bool hostCoordinates,
                                            bool rememberedClient);

HintVerdict clientVerdict(bool enabled, bool isClient, bool viaMaster, std::int64_t targetBuild, std::int64_t myBuild);
std::optional<std::string> deferReason(std::optional<double> secondsSinceLocalInput, bool holdsFocus);
// Whole seconds until 15 s of quiet, only for "local-active". NaN gives
// nothing; a result beyond the 64-bit range is the largest value.
std::optional<std::int64_t> quietRemaining(std::optional<double> secondsSinceLocalInput, std::string_view reason);
double recheckDelay(std::optional<std::int64_t> quietRemaining);

ClientState clientState(FleetUpdateState reported);
ClientState offerState(std::optional<std::int64_t> capableBuild, std::int64_t targetBuild);
bool needsHint(std::optional<std::int64_t> capableBuild, std::int64_t targetBuild);

bool deferredHoldsHost(std::optional<Date> until, Date now);
bool hostShouldSelfUpdate(const std::vector<ClientState>& clients, const std::vector<std::optional<Date>>& deferredUntil,
                          double secondsSinceStart, Date now);
// Deferred clients never hold the host here.
bool hostShouldSelfUpdate(const std::vector<ClientState>& clients, double secondsSinceStart);
bool deferEndMoved(std::optional<Date> from, std::optional<Date> to);

std::optional<std::int64_t> latecomerTarget(std::int64_t hostBuild, std::optional<std::int64_t> clientBuild);
struct SentHint {
  std::int64_t build = 0;
  Date at;
};
bool mayResendLatecomer(std::optional<SentHint> lastSent, std::int64_t target, Date now);

LinkDownEffect linkDownEffect(bool terminal, std::optional<FleetUpdateState> lastReported, ClientState rowState,
                              std::optional<double> secondsSinceResume);
bool restartOverdue(ClientState rowState, std::optional<Date> restartedAt, bool connected, Date now);
bool continuedOfflineAfterGrace(ClientState rowState, bool connected, double secondsSinceResume,
                                std::optional<double> secondsSinceRestart);
bool continuedShouldFinish(const std::vector<ClientState>& clients, double secondsSinceStart);

}  // namespace Trelvani::FleetUpdateRules
