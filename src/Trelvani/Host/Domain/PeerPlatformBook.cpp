/*
 * Maps normalised key pins to platforms in memory and mirrors that map to the settings store. A
 * lookup that finds nothing answers Mac, so noting a peer as a Mac removes its entry instead of
 * storing one. note changes the maps under lock_, releases it, then saves and finally posts the
 * change. Abilities depend on entries: they are accepted only for a listed pin and go when note
 * drops that pin. Where both locks are held, saveLock_ is taken before lock_, and new code must
 * keep that order.
 */
#include "Trelvani/Host/Domain/PeerPlatformBook.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Diagnostics/Environment.h"
#include "Trelvani/Host/Domain/HostSettingsStore.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Host/Runtime/NotificationCenter.h"
#include "Trelvani/Security/Hex.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

using nlohmann::json;

namespace {
// The stored fields of one entry.
constexpr auto entryFields = [](auto& f, auto& e) {
  // Both decode and encode run this list, so a field added here is read and written alike.
  f.required("platform", e.platform);
  f.required("seenAt", e.seenAt);
};
}  // namespace

// Gives differently formatted pins the same key: "AB 12" and "ab12" both become "ab12". A pin of
// nothing but white space gives an empty key, which note turns away.
std::string PeerPlatformBook::pinKey(std::string_view pinHex) {
  std::string out;
  for (char c : Text::lowercased(pinHex))
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) out += c;
  return out;
}

// The first copy ends in ".unreadable" with no number, the second in ".unreadable-2".
std::string PeerPlatformBook::asideKey(int n) {
  return std::string(defaultsKey) + ".unreadable" + (n > 1 ? "-" + std::to_string(n) : std::string());
}

std::optional<std::map<std::string, PeerPlatformBook::Entry>> PeerPlatformBook::decode(
    std::span<const std::uint8_t> value) {
  // With exceptions switched off, malformed text yields a discarded value, which is not an object
  // and so fails the next check.
  const json root = json::parse(value.begin(), value.end(), nullptr, false);
  if (!root.is_object()) return std::nullopt;
  std::map<std::string, Entry> out;
  try {
    for (const auto& [key, e] : root.items()) out[key] = Json::read<Entry>(e, "Entry", entryFields);
  } catch (const DecodingError&) {
    // One bad entry rejects the whole value, so the caller can keep the original bytes instead of
    // silently losing a peer.
    return std::nullopt;
  }
  return out;
}

std::optional<SettingsStore::Bytes> PeerPlatformBook::encode(const std::map<std::string, Entry>& entries) {
  json root = json::object();
  for (const auto& [key, e] : entries) root[key] = Json::write(e, entryFields);
  // dump throws when a string is not valid UTF-8.
  try {
    const auto text = root.dump();
    return SettingsStore::Bytes(text.begin(), text.end());
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

PeerPlatformBook::PeerPlatformBook(SettingsStore* defaults, MainQueue* mainQueue)
    : defaults_(defaults), mainQueue_(mainQueue) {
  if (!defaults_) return;
  const auto stored = defaults_->data(defaultsKey);
  if (!stored) return;
  if (auto entries = decode(*stored)) {
    entries_ = std::move(*entries);
  } else {
    // The book starts empty, but the raw bytes are held until save has copied them aside.
    unreadable_ = *stored;
    DiagLog::shared().event("peer.platform.load", {{"result", "unreadable"}});
  }
}

PeerPlatformBook& PeerPlatformBook::shared() {
  // During tests the book gets no store, so a test run neither reads nor changes the stored peers.
  static PeerPlatformBook book(TestHostEnvironment::isRunningTests() ? nullptr : &standardHostSettingsStore());
  return book;
}

bool PeerPlatformBook::isEmpty() const {
  std::lock_guard guard(lock_);
  return entries_.empty();
}

PeerPlatform PeerPlatformBook::platform(std::optional<std::string_view> forPinHex) const {
  if (!forPinHex || forPinHex->empty()) return PeerPlatform::mac;
  const auto key = pinKey(*forPinHex);
  std::lock_guard guard(lock_);
  auto it = entries_.find(key);
  return it == entries_.end() ? PeerPlatform::mac : peerPlatformFromWire(it->second.platform);
}

PeerPlatform PeerPlatformBook::platform(const std::optional<Crypto::Bytes>& forPin) const {
  if (!forPin) return PeerPlatform::mac;
  // The temporary hex string lives until the end of this statement, so the view stays valid during
  // the call.
  return platform(std::optional<std::string_view>(hexString(*forPin)));
}

// The first pin with a platform other than Mac decides. A Mac answer may just mean an unknown pin,
// so the search goes on past it.
PeerPlatform PeerPlatformBook::platform(const std::vector<Crypto::Bytes>& forPins) const {
  for (const auto& pin : forPins) {
    const auto hex = hexString(pin);
    if (hex.empty()) continue;
    const auto p = platform(std::optional<std::string_view>(hex));
    if (p != PeerPlatform::mac) return p;
  }
  return PeerPlatform::mac;
}

PeerPlatform PeerPlatformBook::platformForLayoutId(std::string_view layoutId) const {
  // The pin is copied out so that lock_ is free again before platform takes it; the mutex is not
  // recursive and would deadlock.
  std::string pin;
  {
    std::lock_guard guard(lock_);
    if (entries_.empty()) return PeerPlatform::mac;
    auto it = pinForLayoutId_.find(Text::uppercased(layoutId));
    if (it == pinForLayoutId_.end()) return PeerPlatform::mac;
    pin = it->second;
  }
  return platform(std::optional<std::string_view>(pin));
}

LinuxPeerRule::Abilities PeerPlatformBook::abilities(const std::optional<Crypto::Bytes>& forPin) const {
  if (!forPin) return LinuxPeerRule::Abilities::none();
  std::lock_guard guard(lock_);
  auto it = abilitiesForPin_.find(hexString(*forPin));
  return it == abilitiesForPin_.end() ? LinuxPeerRule::Abilities::none() : it->second;
}

// Reports a change only if the platform differs from the previous one, where an unlisted peer
// counts as a Mac. Seeing a listed peer again with the same platform still renews its time and
// saves, but posts nothing.
PeerPlatformBook::Change PeerPlatformBook::note(PeerPlatform platform, std::string_view pinHex, Date now) {
  const auto key = pinKey(pinHex);
  if (key.empty()) return Change::unchanged();
  PeerPlatform previous = PeerPlatform::mac;
  {
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    if (it != entries_.end()) previous = peerPlatformFromWire(it->second.platform);
    if (platform != PeerPlatform::mac) {
      entries_[key] = Entry{std::string(rawValue(platform)), now};
      if (entries_.size() > capacity) {
        std::vector<std::pair<std::string, Date>> byAge;
        for (const auto& [k, e] : entries_) byAge.emplace_back(k, e.seenAt);
        // Oldest first, so the surplus is cut from the front: 65 entries lose one. A loaded value
        // is not cut to the capacity, so the surplus can be larger.
        std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        const auto surplus = entries_.size() - capacity;
        for (std::size_t i = 0; i < surplus; ++i) {
          entries_.erase(byAge[i].first);
          abilitiesForPin_.erase(byAge[i].first);
        }
      }
    } else {
      // An unlisted peer already counts as a Mac, so there is nothing to save or post.
      if (it == entries_.end()) return Change::unchanged();
      entries_.erase(it);
      abilitiesForPin_.erase(key);
    }
  }
  save();
  if (previous == platform) return Change::unchanged();
  postDidChange();
  return Change::changed(previous);
}

// Returns the previous abilities when they changed, and nothing when they are the same or the pin
// has no entry. A platform therefore has to be noted before its abilities.
std::optional<LinuxPeerRule::Abilities> PeerPlatformBook::noteAbilities(LinuxPeerRule::Abilities abilities,
                                                                        std::string_view pinHex) {
  const auto key = pinKey(pinHex);
  std::lock_guard guard(lock_);
  if (!entries_.contains(key)) return std::nullopt;
  auto it = abilitiesForPin_.find(key);
  const auto old = it == abilitiesForPin_.end() ? LinuxPeerRule::Abilities::none() : it->second;
  if (old == abilities) return std::nullopt;
  // A missing record reads back as none, so abilities with both flags off need no record.
  if (!abilities.clipboard && !abilities.wallpapers)
    abilitiesForPin_.erase(key);
  else
    abilitiesForPin_[key] = abilities;
  return old;
}

void PeerPlatformBook::noteLayout(const std::vector<std::pair<std::string, std::optional<std::string>>>& layout) {
  std::lock_guard guard(lock_);
  if (entries_.empty()) {
    pinForLayoutId_.clear();
    return;
  }
  // The mapping is rebuilt and swapped in whole, so ids that left the layout disappear. Ids are
  // upper-cased here and in platformForLayoutId so that their case does not matter.
  std::map<std::string, std::string> map;
  for (const auto& [id, pin] : layout)
    if (pin && !pin->empty()) map[Text::uppercased(id)] = pinKey(*pin);
  pinForLayoutId_ = std::move(map);
}

void PeerPlatformBook::save() {
  if (!defaults_) return;
  // Taken before the snapshot, so that of two concurrent saves the later writer also has the later
  // snapshot and cannot put back older entries.
  std::lock_guard saving(saveLock_);
  std::map<std::string, Entry> snapshot;
  {
    std::lock_guard guard(lock_);
    snapshot = entries_;
  }
  // An unreadable value found at start is copied aside before it is replaced.
  if (unreadable_) {
    // Looks for a free key so that earlier copies are kept: if the first two are taken, this one
    // ends in "-3".
    int n = 1;
    while (defaults_->data(asideKey(n)) && n < 1000) ++n;
    // If the copy fails, the stored value stays untouched and unreadable_ stays set, so the next
    // save tries again.
    if (!defaults_->setData(asideKey(n), *unreadable_)) return;
    DiagLog::shared().event("peer.platform.aside", {{"key", asideKey(n)}});
    unreadable_.reset();
  }
  if (snapshot.empty()) {
    defaults_->remove(defaultsKey);
    return;
  }
  // When encoding fails, the previously stored value is left as it is.
  if (auto value = encode(snapshot)) defaults_->setData(defaultsKey, *value);
}

void PeerPlatformBook::postDidChange() {
  // The posted task needs nothing of the book, so it may outlive it.
  auto post = [] { NotificationCenter::defaultCenter().post(didChange); };
  if (!mainQueue_ || mainQueue_->isMainThread())
    post();
  else
    mainQueue_->post(post);
}

}  // namespace Trelvani
