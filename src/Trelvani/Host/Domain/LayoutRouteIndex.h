#pragma once
// Which live Mac connection serves each entry of the host's screen layout,
// built once from the entries and the live connections: entry and connection
// pins, the aliases a connection is also known under, and the queries over
// them.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Host/Domain/LayoutPlacementRule.h"
#include "Trelvani/Domain/ScreenPosition.h"

namespace Trelvani {

struct LayoutRouteIndex {
  std::map<std::string, std::string> connectionForEntry;
  std::map<std::string, std::set<std::string>> entryPins;
  std::map<std::string, std::string> connectionPins;
  std::vector<std::string> entryOrder;
  std::map<std::string, std::string> connectionForAlias;
  std::set<std::string> liveConnections;

  LayoutRouteIndex() = default;
  LayoutRouteIndex(const std::vector<ScreenPosition>& entries, const std::string& hostDeviceId,
                   std::vector<LiveMacIdentity> connections);

  std::optional<std::string> connection(const std::string& entry) const;
  std::vector<std::string> entries(const std::string& connection) const;
  bool routesTogether(const std::string& a, const std::string& b) const;
  bool pinConflict(const std::string& a, const std::string& b) const;
  bool conflicts(const std::string& entry, const std::string& connection) const;
  std::vector<std::string> entriesToMarkSeen(const std::vector<ScreenPosition>& entries,
                                             const std::set<std::string>& settledConnections,
                                             Date now = currentDate(), double interval = 86400) const;
  bool operator==(const LayoutRouteIndex&) const = default;

 private:
  std::optional<std::string> liveOwner(const std::string& id) const;
  std::optional<std::string> resolve(const std::string& id) const;
};

}  // namespace Trelvani
