#pragma once
// Which entry of the host's screen layout belongs to a Mac that just
// connected: adopt an existing entry (by key pin, by a name-derived id, by a
// learned id), or place a new one under a free id; which entries with the
// same pin go, and which entries the Mac's new identity supersedes.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Trelvani/Domain/ScreenPosition.h"

namespace Trelvani {

struct LiveMacIdentity {
  std::string connectionId;
  std::string name;
  std::optional<std::string> pin;

  // The name's generated id, its three transport variants and the
  // connection's own id when that reads as a UUID, as upper-case UUID texts.
  std::set<std::string> derivedIds() const;
  bool operator==(const LiveMacIdentity&) const = default;
};

enum class MacMatch : std::uint8_t { none = 0, learned = 1, legacy = 2, pin = 3 };
std::optional<MacMatch> macMatch(int value);

struct MacMatcher {
  static MacMatch match(const ScreenPosition& entry, const LiveMacIdentity& mac,
                        const std::set<std::string>& learnedIds = {});
};

struct LayoutPlacementRule {
  struct Plan {
    enum class Kind : std::uint8_t { skipSelf, adopt, place };
    Kind kind = Kind::place;
    std::optional<std::string> primaryId;
    MacMatch matchedBy = MacMatch::none;
    bool addsPin = false;
    std::optional<std::string> placeId;
    std::vector<std::string> removeSamePin;
    std::vector<std::string> supersede;
    bool operator==(const Plan&) const = default;
  };

  static bool isPlaceable(const std::string& name);
  static std::optional<ScreenPosition> preferred(const std::vector<ScreenPosition>& entries);
  static Plan plan(const std::vector<ScreenPosition>& entries, const std::string& hostDeviceId,
                   const LiveMacIdentity& mac, const std::set<std::string>& learnedIds,
                   const std::optional<std::string>& ownPin, const std::set<std::string>& claimedElsewhere = {});
  static std::optional<std::string> renewalEntry(const std::vector<ScreenPosition>& entries,
                                                 const std::string& hostDeviceId, const std::string& macName,
                                                 const std::set<std::string>& pinsOfMac, const std::string& newPin);
};

}  // namespace Trelvani
