#include "Trelvani/Domain/FleetUpdateRules.h"

#include <array>

namespace Trelvani::FleetUpdateRules {
namespace {
constexpr std::array<std::string_view, 8> kRaw = {"pending", "working",   "deferred", "done",
                                                  "failed",  "needsUser", "offline",  "incapable"};
}

std::string_view rawValue(ClientState state) { return kRaw[static_cast<std::size_t>(state)]; }

std::optional<ClientState> clientStateFromRaw(std::string_view raw) {
  for (std::size_t i = 0; i < kRaw.size(); ++i)
    if (kRaw[i] == raw) return static_cast<ClientState>(i);
  return std::nullopt;
}

}  // namespace Trelvani::FleetUpdateRules
