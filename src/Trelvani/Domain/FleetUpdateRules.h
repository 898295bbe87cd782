#pragma once
// Decisions of a fleet software update.
#include <optional>
#include <string_view>

namespace Trelvani::FleetUpdateRules {

// The host's rating of one client in a run.
enum class ClientState { pending, working, deferred, done, failed, needsUser, offline, incapable };

std::string_view rawValue(ClientState state);
std::optional<ClientState> clientStateFromRaw(std::string_view raw);
inline bool isSettled(ClientState state) { return state >= ClientState::deferred; }

}  // namespace Trelvani::FleetUpdateRules
