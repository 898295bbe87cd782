/*
 * The decision rules of a fleet update, each a function of its arguments alone. A client uses them
 * to accept or ignore a hint and to put off its start while someone is using the machine, with the
 * remaining quiet time feeding the delay until the next check. The host rates each client from its
 * build and reports, and those ratings decide when it may update itself. The later rules deal with
 * latecomers, broken links and runs continued after a restart. Where several conditions hold at
 * once, the order of the checks decides the outcome.
 */
#include "Trelvani/Host/Fleet/FleetUpdateRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Trelvani::FleetUpdateRules {
namespace {
// Must stay in the order of ClientState: rawValue indexes it by the enum value and
// clientStateFromRaw casts the index back.
constexpr std::array<std::string_view, 8> kRaw = {"pending", "working",   "deferred", "done",
                                                  "failed",  "needsUser", "offline",  "incapable"};
}

std::string_view rawValue(ClientState state) { return kRaw[static_cast<std::size_t>(state)]; }

std::optional<ClientState> clientStateFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kRaw.size(); ++i)
    if (kRaw[i] == raw) return static_cast<ClientState>(i);
  return std::nullopt;
}

// An explicit flag wins either way; without one the feature is on except in debug builds.
bool isEnabled(bool isDebugBuild, std::optional<bool> flag) { return flag ? *flag : !isDebugBuild; }

// A result means the machine skips its own check, and its text is the reason. A client whose host
// does not coordinate can still be held back as a remembered client.
std::optional<std::string> suppressOwnCheck(bool enabled, bool isHost, bool isClient, bool hostCoordinates,
                                            bool rememberedClient) {
  if (!enabled || isHost) return std::nullopt;
  if (isClient && hostCoordinates) return "host";
  if (rememberedClient) return "remembered-client";
  return std::nullopt;
}

// The checks run from general to specific and the first failure names the reason, so a disabled
// machine reports disabled even when the build is not newer either. An equal build is not newer.
HintVerdict clientVerdict(bool enabled, bool isClient, bool viaMaster, std::int64_t targetBuild, std::int64_t myBuild) {
  if (!enabled) return HintVerdict::ignore("disabled");
  if (!isClient) return HintVerdict::ignore("role");
  if (!viaMaster) return HintVerdict::ignore("not-master");
  if (targetBuild <= myBuild) return HintVerdict::ignore("not-newer");
  return HintVerdict::accept();
}

// Focus outranks recent input. An unknown input time does not defer.
std::optional<std::string> deferReason(std::optional<double> secondsSinceLocalInput, bool holdsFocus) {
  if (holdsFocus) return "focus";
  if (secondsSinceLocalInput && *secondsSinceLocalInput < quietSeconds) return "local-active";
  return std::nullopt;
}

std::optional<std::int64_t> quietRemaining(std::optional<double> secondsSinceLocalInput, std::string_view reason) {
  if (reason != "local-active" || !secondsSinceLocalInput) return std::nullopt;
  if (std::isnan(*secondsSinceLocalInput)) return std::nullopt;
  // Rounded up so that the wait never ends early: input 3.2 s ago leaves 11.8 s, reported as 12.
  const double left = std::ceil(quietSeconds - *secondsSinceLocalInput);
  if (!(left > 0)) return 0;
  // Beyond the 64-bit range (an input time absurdly far in the future).
  if (left >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(left);
}

// Keeps the delay between 1 and 10 s: 12 s of remaining quiet gives 10, 4 gives 4, and 0 gives 1,
// which prevents a busy loop.
double recheckDelay(std::optional<std::int64_t> quiet) {
  if (!quiet) return deferRecheckInterval;
  return std::min(deferRecheckInterval, std::max(static_cast<double>(*quiet), 1.0));
}

ClientState clientState(FleetUpdateState reported) {
  switch (reported) {
    case FleetUpdateState::capable: return ClientState::pending;
    case FleetUpdateState::deferred: return ClientState::deferred;
    case FleetUpdateState::checking:
    case FleetUpdateState::downloading:
    case FleetUpdateState::installing: return ClientState::working;
    case FleetUpdateState::failed: return ClientState::failed;
    case FleetUpdateState::needsUser: return ClientState::needsUser;
  }
  return ClientState::pending;
}

// A client that never named a build cannot take part; one already at or above the target needs
// nothing.
ClientState offerState(std::optional<std::int64_t> capableBuild, std::int64_t targetBuild) {
  if (!capableBuild) return ClientState::incapable;
  return *capableBuild >= targetBuild ? ClientState::done : ClientState::pending;
}

bool needsHint(std::optional<std::int64_t> capableBuild, std::int64_t targetBuild) {
  return capableBuild && *capableBuild < targetBuild;
}

// A deferral holds the host only near its end: from 30 s before it until just under 20 s after,
// which leaves the client time to start. An end further off, or none, does not hold it.
bool deferredHoldsHost(std::optional<Date> until, Date now) {
  if (!until) return false;
  if (secondsBetween(now, *until) > hostWaitsForDeferredWithin) return false;
  return now < addingSeconds(*until, deferStartGrace);
}

// The two lists run in parallel by index; a deferred client without an entry in the second does
// not hold the host. The deadline is tested first, so after 600 s even working clients no longer
// do.
bool hostShouldSelfUpdate(const std::vector<ClientState>& clients, const std::vector<std::optional<Date>>& deferredUntil,
                          double secondsSinceStart, Date now) {
  if (secondsSinceStart >= hostDeadline) return true;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const auto c = clients[i];
    if (c == ClientState::pending || c == ClientState::working) return false;
    if (c == ClientState::deferred && i < deferredUntil.size() && deferredHoldsHost(deferredUntil[i], now))
      return false;
  }
  return true;
}

bool hostShouldSelfUpdate(const std::vector<ClientState>& clients, double secondsSinceStart) {
  // Without deferral ends the moment plays no part.
  return hostShouldSelfUpdate(clients, {}, secondsSinceStart, Date{});
}

bool deferEndMoved(std::optional<Date> from, std::optional<Date> to) {
  if (!from && !to) return false;
  if (!from || !to) return true;
  // Shifts of up to 15 s in either direction count as the same end.
  return std::fabs(secondsBetween(*from, *to)) > quietSeconds;
}

std::optional<std::int64_t> latecomerTarget(std::int64_t hostBuild, std::optional<std::int64_t> clientBuild) {
  if (clientBuild && *clientBuild < hostBuild) return hostBuild;
  return std::nullopt;
}

// A different target build may be sent at once; the same one only after 30 s.
bool mayResendLatecomer(std::optional<SentHint> lastSent, std::int64_t target, Date now) {
  if (!lastSent || lastSent->build != target) return true;
  return secondsBetween(lastSent->at, now) >= latecomerRepeatInterval;
}

// A row that is done keeps its rating. A link lost while installing is read as the expected
// restart, not as a failure. Otherwise the client goes offline, except in the first 60 s after a
// resume, when clients may still be reconnecting.
LinkDownEffect linkDownEffect(bool terminal, std::optional<FleetUpdateState> lastReported, ClientState rowState,
                              std::optional<double> secondsSinceResume) {
  if (!terminal || rowState == ClientState::done) return LinkDownEffect::none;
  if (lastReported == FleetUpdateState::installing) return LinkDownEffect::restart;
  if (!secondsSinceResume || *secondsSinceResume >= resumeLinkGrace) return LinkDownEffect::offline;
  return LinkDownEffect::none;
}

// Without a recorded restart time nothing is overdue.
bool restartOverdue(ClientState rowState, std::optional<Date> restartedAt, bool connected, Date now) {
  return rowState == ClientState::working && !connected && restartedAt &&
         secondsBetween(*restartedAt, now) >= restartReturnGrace;
}

// After the 60 s grace, unconnected clients that were waiting count as offline at once. A working
// one gets 30 s from its restart if that is known: at 65 s after the resume and 10 s after the
// restart it is still given time.
bool continuedOfflineAfterGrace(ClientState rowState, bool connected, double secondsSinceResume,
                                std::optional<double> secondsSinceRestart) {
  if (connected || secondsSinceResume < resumeLinkGrace) return false;
  if (rowState == ClientState::pending || rowState == ClientState::deferred) return true;
  if (rowState == ClientState::working) return !secondsSinceRestart || *secondsSinceRestart >= restartReturnGrace;
  return false;
}

// Unlike the host's own update, the deadline alone does not end a continued run: a working client
// keeps it open. With no clients it ends at the deadline.
bool continuedShouldFinish(const std::vector<ClientState>& clients, double secondsSinceStart) {
  if (secondsSinceStart < hostDeadline) return false;
  return std::none_of(clients.begin(), clients.end(), [](ClientState c) { return c == ClientState::working; });
}

}  // namespace Trelvani::FleetUpdateRules
