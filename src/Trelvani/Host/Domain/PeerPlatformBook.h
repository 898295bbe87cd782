#pragma once
// The platform of every non-Mac peer, by key pin, kept in the settings store
// across launches (at most 64 peers; a peer not in the book is a Mac). Feature
// abilities and the layout-id mapping are kept in memory only. A change of a
// peer's platform is posted as `didChange` on the process's notification
// centre, on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Trelvani/Domain/Date.h"
#include "Trelvani/Host/Domain/LinuxPeerRule.h"
#include "Trelvani/Domain/PeerPlatform.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "Trelvani/Security/Crypto.h"
#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

class PeerPlatformBook {
 public:
  static constexpr std::string_view didChange = "TrelvaniPeerPlatformDidChange";
  static constexpr std::string_view defaultsKey = "Trelvani.peerPlatform.v1";
  static constexpr std::size_t capacity = 64;

  struct Change {
    enum class Kind { changed, unchanged };
    Kind kind = Kind::unchanged;
    PeerPlatform was = PeerPlatform::mac;
    static Change changed(PeerPlatform was) { return {Kind::changed, was}; }
    static Change unchanged() { return {}; }
    bool operator==(const Change&) const = default;
  };

  struct Entry {
    std::string platform;
    Date seenAt{};
    bool operator==(const Entry&) const = default;
  };

  // `defaults` (not owned): none keeps the book in memory. `mainQueue` (not
  // owned) is the main thread's queue: a change noted on another thread is
  // posted from there. Without one, the notification is posted at once.
  explicit PeerPlatformBook(SettingsStore* defaults, MainQueue* mainQueue = nullptr);
  PeerPlatformBook(const PeerPlatformBook&) = delete;
  PeerPlatformBook& operator=(const PeerPlatformBook&) = delete;

  static PeerPlatformBook& shared();

  bool isEmpty() const;
  PeerPlatform platform(std::optional<std::string_view> forPinHex) const;
  PeerPlatform platform(const std::optional<Crypto::Bytes>& forPin) const;
  PeerPlatform platform(const std::vector<Crypto::Bytes>& forPins) const;
  PeerPlatform platformForLayoutId(std::string_view layoutId) const;
  LinuxPeerRule::Abilities abilities(const std::optional<Crypto::Bytes>& forPin) const;

  Change note(PeerPlatform platform, std::string_view pinHex, Date now);
  std::optional<LinuxPeerRule::Abilities> noteAbilities(LinuxPeerRule::Abilities abilities, std::string_view pinHex);
  void noteLayout(const std::vector<std::pair<std::string, std::optional<std::string>>>& layout);

  // Lower-cased, every white space removed.
  static std::string pinKey(std::string_view pinHex);
  // The stored form: {pinKey: {"platform": text, "seenAt": seconds since 2001}}.
  static std::optional<std::map<std::string, Entry>> decode(std::span<const std::uint8_t> value);
  static std::optional<SettingsStore::Bytes> encode(const std::map<std::string, Entry>& entries);
  // Where an unreadable stored value is kept before the book writes again.
  static std::string asideKey(int n);

 private:
  void save();
  void postDidChange();

  SettingsStore* const defaults_;
  MainQueue* const mainQueue_;
  mutable std::mutex lock_;
  std::map<std::string, Entry> entries_;
  std::map<std::string, std::string> pinForLayoutId_;
  std::map<std::string, LinuxPeerRule::Abilities> abilitiesForPin_;
  // Serialises the store writes, which happen outside lock_.
  std::mutex saveLock_;
  std::optional<SettingsStore::Bytes> unreadable_;  // guarded by saveLock_
};

}  // namespace Trelvani
