/*
 * Records which focus token belongs to which device and whether it is still usable. One map leads
 * from a token to its record, the other from a device to its latest token; both are worked on in
 * the serial queue, where changes are queued without waiting while refreshes and lookups wait for
 * their answer. A token drops out when it is replaced, invalidated or idle past the timeout, and a
 * one-second timer sweeps such tokens away. The timer belongs to the main thread: tracking a token
 * starts it, and a sweep that leaves no tokens asks for it to stop.
 */
#include "Trelvani/Focus/FocusTokenManager.h"

#include <chrono>
#include <vector>

#include "Trelvani/Diagnostics/DiagLog.h"

namespace Trelvani {

std::string TokenValidationResult::description() const {
  struct Text {
    std::string operator()(const Expired& e) const {
      return "Token expired at " +
             DiagLog::timestamp(std::chrono::time_point_cast<std::chrono::system_clock::duration>(e.lastActivity));
    }
    std::string operator()(const DeviceMismatch& m) const {
      return "Device mismatch: expected " + m.expected.text() + ", got " + m.received.text();
    }
    std::string operator()(const Valid&) const { return "Valid"; }
    std::string operator()(const NotFound&) const { return "Token not found"; }
    std::string operator()(const Invalidated&) const { return "Token was invalidated"; }
    std::string operator()(const Invalid&) const { return "Invalid token"; }
  };
  return std::visit(Text{}, value);
}

// The manager must be owned by a shared_ptr, because the timer and the posted blocks reach it
// through weak_from_this().
std::shared_ptr<FocusTokenManager> FocusTokenManager::create(MainQueue& mainQueue, double tokenTimeout,
                                                             WallClock now) {
  return std::shared_ptr<FocusTokenManager>(new FocusTokenManager(mainQueue, tokenTimeout, std::move(now)));
}

FocusTokenManager::FocusTokenManager(MainQueue& mainQueue, double tokenTimeout, WallClock now)
    : mainQueue_(mainQueue),
      tokenTimeout_(tokenTimeout),
      now_(now ? std::move(now) : WallClock(currentDate)),
      queue_("com.trelvani.focustokenmanager") {}

// exchange(0) takes the id and clears it in one step; 0 means that no timer is running.
FocusTokenManager::~FocusTokenManager() {
  if (const auto timer = cleanupTimer_.exchange(0)) mainQueue_.cancel(timer);
}

// The limit itself still passes: with a timeout of 5 seconds, a token idle for exactly 5.0 is
// usable and one idle for 5.1 is not.
bool FocusTokenManager::idleBeyondTimeout(const TokenInfo& info, Date now) const {
  return secondsBetween(info.lastActivity, now) > tokenTimeout_;
}

void FocusTokenManager::dropDeviceEntry(const UUID& device, const UUID& token) {
  // Only while the entry still names this token: a device that has been given
  // a newer token keeps it when the older one goes.
  auto it = deviceTokens_.find(device);
  if (it != deviceTokens_.end() && it->second == token) deviceTokens_.erase(it);
}

// The device's previous token is flagged rather than erased, so validate() can still answer
// Invalidated for it until it is removed.
void FocusTokenManager::trackToken(const UUID& token, const UUID& device) {
  queue_.async([this, token, device] {
    if (auto previous = deviceTokens_.find(device); previous != deviceTokens_.end()) {
      if (auto info = activeTokens_.find(previous->second); info != activeTokens_.end()) info->second.isValid = false;
    }
    const Date now = now_();
    // This replaces the whole record, so tracking the device's current token again undoes the flag
    // set just above and restarts its times.
    activeTokens_[token] = TokenInfo{token, device, now, now, true};
    deviceTokens_[device] = token;
    // Posted after the token is stored, so that a pending stop either sees the token and keeps the
    // timer, or has cancelled it before this block starts a new one.
    mainQueue_.post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->startCleanupTimerIfNeeded();
    });
  });
}

// Restarts the idle period. An unknown or invalidated token is left as it is and gives false.
bool FocusTokenManager::refreshToken(const UUID& token) {
  bool refreshed = false;
  queue_.sync([&] {
    auto it = activeTokens_.find(token);
    if (it == activeTokens_.end() || !it->second.isValid) return;
    it->second.lastActivity = now_();
    refreshed = true;
  });
  return refreshed;
}

TokenValidationResult FocusTokenManager::validateToken(const UUID& token) const { return validate(token, nullptr); }

TokenValidationResult FocusTokenManager::validateToken(const UUID& token, const UUID& device) const {
  return validate(token, &device);
}

// The first match wins: an invalidated token presented for the wrong device gives DeviceMismatch,
// not Invalidated. A null device skips that comparison.
TokenValidationResult FocusTokenManager::validate(const UUID& token, const UUID* device) const {
  std::optional<TokenValidationResult> result;
  queue_.sync([&] {
    auto it = activeTokens_.find(token);
    if (it == activeTokens_.end()) {
      result = TokenValidationResult::NotFound{};
    } else if (device && it->second.deviceId != *device) {
      result = TokenValidationResult::DeviceMismatch{it->second.deviceId, *device};
    } else if (!it->second.isValid) {
      result = TokenValidationResult::Invalidated{};
    } else if (idleBeyondTimeout(it->second, now_())) {
      result = TokenValidationResult::Expired{it->second.lastActivity};
    } else {
      result = TokenValidationResult::Valid{};
    }
  });
  return *result;
}

// The record stays behind, flagged, until a sweep or clearAllTokens() removes it.
void FocusTokenManager::invalidateToken(const UUID& token) {
  queue_.async([this, token] {
    auto it = activeTokens_.find(token);
    if (it == activeTokens_.end()) return;
    it->second.isValid = false;
    dropDeviceEntry(it->second.deviceId, token);
  });
}

// Flagging the current token is enough, since trackToken flagged the earlier ones as it replaced
// them.
void FocusTokenManager::invalidateTokensForDevice(const UUID& device) {
  queue_.async([this, device] {
    auto entry = deviceTokens_.find(device);
    if (entry == deviceTokens_.end()) return;
    if (auto info = activeTokens_.find(entry->second); info != activeTokens_.end()) info->second.isValid = false;
    deviceTokens_.erase(entry);
  });
}

// The timer keeps running here; its next sweep finds no tokens and posts the stop.
void FocusTokenManager::clearAllTokens() {
  queue_.async([this] {
    activeTokens_.clear();
    deviceTokens_.clear();
  });
}

std::optional<UUID> FocusTokenManager::getCurrentToken(const UUID& device) const {
  std::optional<UUID> result;
  queue_.sync([&] {
    auto entry = deviceTokens_.find(device);
    if (entry == deviceTokens_.end()) return;
    auto info = activeTokens_.find(entry->second);
    // Judged against the present time, so an outdated token is withheld without waiting for a
    // sweep.
    if (info != activeTokens_.end() && counts(info->second, now_())) result = entry->second;
  });
  return result;
}

std::optional<UUID> FocusTokenManager::getDeviceId(const UUID& token) const {
  std::optional<UUID> result;
  queue_.sync([&] {
    auto info = activeTokens_.find(token);
    if (info != activeTokens_.end() && counts(info->second, now_())) result = info->second.deviceId;
  });
  return result;
}

std::unordered_map<UUID, UUID> FocusTokenManager::getAllActiveTokens() const {
  std::unordered_map<UUID, UUID> result;
  queue_.sync([&] {
    // One instant serves the whole loop, so that all entries are judged alike.
    const Date now = now_();
    for (const auto& [device, token] : deviceTokens_) {
      auto info = activeTokens_.find(token);
      if (info != activeTokens_.end() && counts(info->second, now)) result.emplace(device, token);
    }
  });
  return result;
}

void FocusTokenManager::sweep() {
  const Date now = now_();
  // Collected first and erased afterwards, because erasing an entry inside the loop would
  // invalidate the iterator it stands on.
  std::vector<UUID> gone;
  for (const auto& [token, info] : activeTokens_)
    if (!counts(info, now)) gone.push_back(token);
  for (const UUID& token : gone) {
    // The device is read from the record, so this must come before the erase.
    dropDeviceEntry(activeTokens_.at(token).deviceId, token);
    activeTokens_.erase(token);
  }
  if (activeTokens_.empty()) {
    mainQueue_.post([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->stopCleanupTimerIfIdle();
    });
  }
}

void FocusTokenManager::startCleanupTimerIfNeeded() {
  mainQueue_.expectMainThread("FocusTokenManager::startCleanupTimerIfNeeded");
  // Each tracked token posts a start, but a running timer is kept, so there is one at most.
  if (cleanupTimer_.load() != 0) return;
  cleanupTimer_.store(mainQueue_.repeat(std::chrono::seconds(1), [weak = weak_from_this()] {
    // The tick holds the manager only while it hands the sweep over.
    if (auto self = weak.lock()) self->queue_.async([raw = self.get()] { raw->sweep(); });
  }));
}

void FocusTokenManager::stopCleanupTimerIfIdle() {
  mainQueue_.expectMainThread("FocusTokenManager::stopCleanupTimerIfIdle");
  bool empty = false;
  // Checked again because a token may have been tracked between the sweep's post and this call;
  // cancelling then would leave that token unswept.
  queue_.sync([&] { empty = activeTokens_.empty(); });
  if (!empty) return;
  if (const auto timer = cleanupTimer_.exchange(0)) mainQueue_.cancel(timer);
}

}  // namespace Trelvani
