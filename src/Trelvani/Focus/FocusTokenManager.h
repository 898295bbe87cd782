#pragma once
// The focus tokens a machine has been given: which device each belongs to,
// when it was last used, and whether it still counts. Tokens idle beyond the
// timeout expire; a repeating sweep on the main run loop removes invalid and
// expired ones and stops itself once none is left.
//
// Both maps live on the manager's own serial queue: changes are queued and
// return at once, queries wait for their answer. The public members may be
// called from any thread, but never a query from the manager's own queue. Own it through create(): the sweep timer holds it weakly.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "Trelvani/Runtime/SerialQueue.h"

namespace Trelvani {

struct TokenValidationResult {
  struct Expired { Date lastActivity; bool operator==(const Expired&) const = default; };
  struct DeviceMismatch { UUID expected, received; bool operator==(const DeviceMismatch&) const = default; };
  struct Valid { bool operator==(const Valid&) const = default; };
  struct NotFound { bool operator==(const NotFound&) const = default; };
  struct Invalidated { bool operator==(const Invalidated&) const = default; };
  struct Invalid { bool operator==(const Invalid&) const = default; };

  using Value = std::variant<Expired, DeviceMismatch, Valid, NotFound, Invalidated, Invalid>;
  Value value;

  template <typename T>
  TokenValidationResult(T v) : value(std::move(v)) {}  // NOLINT: every case converts to the result

  bool isValid() const { return std::holds_alternative<Valid>(value); }
  std::string description() const;
  bool operator==(const TokenValidationResult&) const = default;
};

class FocusTokenManager : public std::enable_shared_from_this<FocusTokenManager> {
 public:
  using WallClock = std::function<Date()>;

  static std::shared_ptr<FocusTokenManager> create(MainQueue& mainQueue, double tokenTimeout = 5.0,
                                                   WallClock now = currentDate);
  ~FocusTokenManager();  // stops the sweep timer
  FocusTokenManager(const FocusTokenManager&) = delete;
  FocusTokenManager& operator=(const FocusTokenManager&) = delete;

  // Makes `token` the device's current token; its previous one stops counting.
  void trackToken(const UUID& token, const UUID& device);
  // Renews a known, valid token's last activity; false otherwise.
  bool refreshToken(const UUID& token);
  static UUID generateToken() { return UUID::random(); }
  TokenValidationResult validateToken(const UUID& token) const;
  TokenValidationResult validateToken(const UUID& token, const UUID& device) const;
  void invalidateToken(const UUID& token);
  void invalidateTokensForDevice(const UUID& device);
  // Empties both maps; the timer stops at its next sweep.
  void clearAllTokens();
  std::optional<UUID> getCurrentToken(const UUID& device) const;
  std::optional<UUID> getDeviceId(const UUID& token) const;
  bool hasActiveToken(const UUID& device) const { return getCurrentToken(device).has_value(); }
  std::unordered_map<UUID, UUID> getAllActiveTokens() const;  // device -> token
  bool isCleanupTimerRunning() const { return cleanupTimer_.load() != 0; }

  double tokenTimeout() const { return tokenTimeout_; }

 private:
  struct TokenInfo {
    UUID token;
    UUID deviceId;
    Date createdAt;
    Date lastActivity;
    bool isValid = true;
  };

  FocusTokenManager(MainQueue& mainQueue, double tokenTimeout, WallClock now);

  // Both validateToken forms; without a device, any device's token passes.
  TokenValidationResult validate(const UUID& token, const UUID* device) const;
  // On the queue only.
  bool idleBeyondTimeout(const TokenInfo& info, Date now) const;
  bool counts(const TokenInfo& info, Date now) const { return info.isValid && !idleBeyondTimeout(info, now); }
  void dropDeviceEntry(const UUID& device, const UUID& token);
  void sweep();
  // On the main queue only; checked in debug builds.
  void startCleanupTimerIfNeeded();
  void stopCleanupTimerIfIdle();

  MainQueue& mainQueue_;
  const double tokenTimeout_;
  const WallClock now_;
  std::unordered_map<UUID, TokenInfo> activeTokens_;
  std::unordered_map<UUID, UUID> deviceTokens_;
  std::atomic<MainQueue::TimerId> cleanupTimer_{0};
  // Last, so that it is torn down (running what is queued) before the maps.
  mutable SerialQueue queue_;
};

}  // namespace Trelvani
