#pragma once
// The host's memory of peer certificate keys: for each 32-byte pin the
// device id, name and transport under which it was last met, and when it was
// first and last met. Kept in memory behind a lock and written as one JSON
// value into the settings store after every change; entries expire 180 days
// after they were last seen, and the book holds at most 64.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Domain/Date.h"
#include "Trelvani/Domain/Device.h"
#include "Trelvani/Security/Crypto.h"
#include "Trelvani/Settings/SettingsStore.h"

namespace Trelvani {

struct KnownPeer {
  static constexpr std::uint16_t incomingPort = 47265;

  Crypto::Bytes pin;
  UUID deviceId;
  std::string name;
  ConnectionType connectionType = ConnectionType::lan;
  Date firstSeen{};
  Date lastSeen{};

  // Every id under which the peer may appear in discovery.
  std::unordered_set<UUID> identityIds() const;
  // A device for the peer connecting from this address.
  Device device(std::string_view withIncomingIP) const;

  bool operator==(const KnownPeer&) const = default;
};

class KnownPeers {
 public:
  enum class Change { added, updated, unchanged };
  using Now = std::function<Date()>;
  using EventSink = std::function<void(const std::string& code, const Fields& fields)>;

  static constexpr double defaultMaxAge = 15'552'000;  // 180 days
  static constexpr int defaultCapacity = 64;
  static constexpr std::string_view storeKey = "TrelvaniKnownPeers";
  static constexpr std::size_t pinLength = 32;

  // `defaults` is not owned; none keeps the book in memory only. `events`
  // defaults to the diagnostic log.
  explicit KnownPeers(SettingsStore* defaults, Now now = currentDate, double maxAge = defaultMaxAge,
                      int capacity = defaultCapacity, EventSink events = {});
  KnownPeers(const KnownPeers&) = delete;
  KnownPeers& operator=(const KnownPeers&) = delete;

  // The process's book on the standard store (no store inside a test host).
  static KnownPeers& shared();

  std::optional<KnownPeer> peer(Crypto::ByteView forPin) const;
  std::vector<KnownPeer> all() const;
  int count() const;
  Change remember(Crypto::ByteView pin, const Device& device);
  bool forget(Crypto::ByteView pin);
  void reset();

  // The stored form: {"peers":[...],"version":1}, sorted keys, compact.
  // encode gives none when a name cannot be written as JSON text.
  static std::optional<SettingsStore::Bytes> encode(const std::vector<KnownPeer>& peers);
  // None when the value is unreadable or of a newer version. Elements whose
  // pin is not 32 bytes are dropped here.
  static std::optional<std::vector<KnownPeer>> decode(std::span<const std::uint8_t> value);
  // Where an unreadable stored value is kept before the book writes again.
  static std::string asideKey(int n);

 private:
  std::vector<KnownPeer> sortedLocked() const;
  void pruneLocked();
  void writeLocked();
  bool setAsideLocked();
  void event(const std::string& code, const Fields& fields) const;

  SettingsStore* const defaults_;
  const Now now_;
  const double maxAge_;
  const int capacity_;
  const EventSink events_;
  mutable std::mutex lock_;
  std::map<Crypto::Bytes, KnownPeer> byPin_;
  // An unreadable value found at load, not yet copied aside.
  std::optional<SettingsStore::Bytes> unreadable_;
};

std::string_view rawValue(KnownPeers::Change change);

}  // namespace Trelvani
