#pragma once
// The host role's arrangement of every machine's screen around the host's
// screen: a horizontal chain left and right of it, edge lookups, the pointer's
// landing on the next screen, and the saved form in the settings store.
// No lock: the owner serialises every call.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Domain/Geometry.h"
#include "Trelvani/Domain/ScreenPosition.h"
#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

class ScreenLayout {
 public:
  using RelativePosition = ScreenPosition::RelativePosition;

  static constexpr double unseenAfter = 2592000;  // 30 days
  static constexpr const char* storageKey = "TrelvaniScreenLayout";
  static constexpr const char* unreadableBackupKey = "TrelvaniScreenLayout.unreadable";

  struct EdgeSpan {
    std::string deviceId;
    double lower = 0;
    double upper = 0;
    double preference = 0;  // smaller wins ties
    bool touchesEdge(double edgeLower, double edgeUpper) const;
    double distance(double y) const;
    bool operator==(const EdgeSpan&) const = default;
  };

  struct EdgeNeighbor {
    enum class How { covers, nearest };
    std::string deviceId;
    How how = How::covers;
    bool operator==(const EdgeNeighbor&) const = default;
  };

  explicit ScreenLayout(std::string hostDeviceId) : hostDeviceId(std::move(hostDeviceId)) {}

  std::string hostDeviceId;
  std::vector<ScreenPosition> screens;

  // Entry edits.
  void setScreen(const std::string& deviceId, Point origin, Size size, RelativePosition relativePosition);
  void upsert(const ScreenPosition& entry);
  void removeScreen(const std::string& deviceId);
  // The edit must not touch the layout itself.
  template <typename Edit>
  void updateMeta(const std::string& deviceId, Edit&& edit) {
    if (ScreenPosition* entry = firstEntry(deviceId)) std::forward<Edit>(edit)(*entry);
  }
  std::optional<std::string> rehost(const std::string& newHostId);
  std::vector<std::string> adoptGeometry(const ScreenLayout& other);

  // Queries.
  std::optional<ScreenPosition> screen(const std::string& deviceId) const;
  std::optional<ScreenPosition> activeScreen(const std::string& deviceId) const;
  std::optional<ScreenPosition> hostScreen() const { return screen(hostDeviceId); }
  std::vector<ScreenPosition> activeScreens() const;
  std::vector<ScreenPosition> screensLeftOfHost() const;
  std::vector<ScreenPosition> screensRightOfHost() const;
  std::vector<std::string> placedIds(const std::vector<std::string>& anyOf) const;
  std::int64_t nextSeq() const;
  static bool isUnseen(const ScreenPosition& entry, Date now);
  int countedClientCount(Date now = currentDate()) const;

  // Edge lookups.
  std::optional<std::string> deviceAtEdge(Edge edge, const Rect& hostBounds, double mouseY) const;
  std::optional<EdgeNeighbor> neighborAtEdge(Edge edge, const Rect& hostBounds, double mouseY) const;
  static std::optional<std::string> nearestSpan(double y, const std::vector<EdgeSpan>& spans, double edgeLower,
                                                double edgeUpper);
  static bool isLeftEdgeCrossing(Point point, const Rect& hostBounds, double threshold = 5.0);
  static bool isRightEdgeCrossing(Point point, const Rect& hostBounds, double threshold = 5.0);
  static Point translateMousePosition(const ScreenPosition& from, const ScreenPosition& to, Point mousePosition,
                                      Edge edge);

  // The horizontal chain.
  void reflowHorizontalChain();
  bool moveScreen(const std::string& deviceId, RelativePosition to);
  std::string orderedChainDescription() const;

  // The saved form.
  nlohmann::json toJSON() const;
  static std::shared_ptr<ScreenLayout> fromJSON(const nlohmann::json& json);
  void save(SettingsStore& store) const;
  static void removeSaved(SettingsStore& store);
  static std::shared_ptr<ScreenLayout> load(SettingsStore& store);
  struct LoadResult {
    std::shared_ptr<ScreenLayout> layout;
    bool unreadable = false;
  };
  static LoadResult loadReportingFailure(SettingsStore& store);

 private:
  ScreenPosition* firstEntry(const std::string& deviceId);
  // Keeps bytes that do not decode, before anything replaces them.
  static void keepUnreadable(SettingsStore& store, const SettingsStore::Bytes& bytes);
};

}  // namespace Trelvani
