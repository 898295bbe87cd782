/*
 * Keeps a map from pin to peer, guarded by lock_, and mirrors it to the settings store as JSON.
 * The constructor loads and prunes; after that remember and forget change the map and write it
 * back whole, while reset clears the map and removes the stored value. Methods ending in Locked
 * expect the caller to hold lock_, which is not recursive. A stored value that could not be
 * decoded is held in unreadable_ and must be copied aside before storeKey is written or removed.
 */
#include "Trelvani/Host/Network/KnownPeers.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Trelvani/Diagnostics/Environment.h"
#include "Trelvani/Host/Domain/HostSettingsStore.h"
#include "Trelvani/Protocol/Base64.h"
#include "Trelvani/Protocol/JsonFields.h"
#include "Trelvani/Security/Hex.h"

namespace Trelvani {
namespace {

using nlohmann::json;

// YYYY-MM-DDThh:mm:ssZ, computed on the date's own resolution (the system
// clock's nanoseconds cover only a few centuries).
std::string isoSeconds(Date date) {
  namespace c = std::chrono;
  // Floor instead of truncation keeps dates before 1970 right: half a second before the epoch
  // becomes 1969-12-31T23:59:59Z, and the time of day is never negative.
  const auto secs = c::floor<c::seconds>(date);
  const auto day = c::floor<c::days>(secs);
  const c::year_month_day ymd{day};
  const c::hh_mm_ss time{secs - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// Exactly YYYY-MM-DDThh:mm:ssZ, a real calendar day and time.
std::optional<Date> parseIsoSeconds(const std::string& text) {
  // The length check comes first, so the fixed indexes here and in number stay within the text.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  auto number = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      // Digits only: a sign or a space, which a general number parser might accept, fails the
      // whole text.
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
             s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  // Catches days that pass the digit checks but do not exist, such as 2023-02-29 or month 13.
  if (!day.ok()) return std::nullopt;
  return Date(std::chrono::sys_days(day)) + std::chrono::hours(*h) + std::chrono::minutes(*mi) +
         std::chrono::seconds(*s);
}

constexpr auto connectionTypeCodec = Json::codec<std::string>(
    [](ConnectionType t) { return std::string(rawValue(t)); }, connectionTypeFromRaw, "connectionType");
constexpr auto secondsCodec = Json::codec<std::string>(isoSeconds, parseIsoSeconds, "date");

// The stored fields of one known peer.
constexpr auto peerFields = [](auto& f, auto& p) {
  // Json::write and Json::read are both given this one list, so a field added here joins both
  // directions.
  f.required("connectionType", p.connectionType, connectionTypeCodec);
  f.required("deviceId", p.deviceId);
  f.required("firstSeen", p.firstSeen, secondsCodec);
  f.required("lastSeen", p.lastSeen, secondsCodec);
  f.required("name", p.name);
  f.required("pin", p.pin, Json::base64);
};

}  // namespace

std::string_view rawValue(KnownPeers::Change change) {
  switch (change) {
    case KnownPeers::Change::added: return "added";
    case KnownPeers::Change::updated: return "updated";
    case KnownPeers::Change::unchanged: return "unchanged";
  }
  return {};
}

std::unordered_set<UUID> KnownPeer::identityIds() const { return Device::identityIds(name, deviceId); }

Device KnownPeer::device(std::string_view withIncomingIP) const {
  Device d;
  d.id = deviceId;
  d.name = name;
  d.connectionType = connectionType;
  // Text without a colon, even empty text, is stored as the IPv4 address.
  const bool v6 = withIncomingIP.find(':') != std::string_view::npos;
  if (v6)
    d.ipv6Address = std::string(withIncomingIP);
  else
    d.ipv4Address = std::string(withIncomingIP);
  d.port = incomingPort;
  d.isHost = false;
  d.isConnected = false;
  d.lastSeen = lastSeen;
  return d;
}

KnownPeers::KnownPeers(SettingsStore* defaults, Now now, double maxAge, int capacity, EventSink events)
    : defaults_(defaults), now_(std::move(now)), maxAge_(maxAge), capacity_(capacity), events_(std::move(events)) {
  if (!defaults_) return;
  const auto stored = defaults_->data(storeKey);
  if (!stored) return;
  auto peers = decode(*stored);
  if (!peers) {
    // The raw bytes are kept so that setAsideLocked can save them before the first write; the book
    // itself starts empty.
    unreadable_ = *stored;
    event("peer.known.load", {{"result", "unreadable"}});
    return;
  }
  std::lock_guard guard(lock_);
  // If two stored elements share a pin, the later one wins.
  for (auto& p : *peers) byPin_[p.pin] = std::move(p);
  // Prunes memory only; the stored value keeps expired entries until the next write.
  pruneLocked();
}

KnownPeers& KnownPeers::shared() {
  // Built once, on the first call, so the choice between store and no store is made then and holds
  // for the process.
  static KnownPeers book(TestHostEnvironment::isRunningTests() ? nullptr : &standardHostSettingsStore());
  return book;
}

void KnownPeers::event(const std::string& code, const Fields& fields) const {
  // An event sink must not call back into the book, because setAsideLocked reports while lock_ is
  // held.
  if (events_)
    events_(code, fields);
  else
    DiagLog::shared().event(code, fields);
}

std::optional<KnownPeer> KnownPeers::peer(Crypto::ByteView forPin) const {
  std::lock_guard guard(lock_);
  // The map is keyed by owned bytes, so the view is copied for the lookup. A pin of the wrong
  // length is simply not found.
  auto it = byPin_.find(Crypto::Bytes(forPin.begin(), forPin.end()));
  if (it == byPin_.end()) return std::nullopt;
  return it->second;
}

std::vector<KnownPeer> KnownPeers::sortedLocked() const {
  std::vector<KnownPeer> out;
  out.reserve(byPin_.size());
  for (const auto& [pin, p] : byPin_) out.push_back(p);
  // Newest first. Equal times keep the map's pin order, so the same content is written in the same
  // order.
  std::stable_sort(out.begin(), out.end(), [](const KnownPeer& a, const KnownPeer& b) { return a.lastSeen > b.lastSeen; });
  return out;
}

std::vector<KnownPeer> KnownPeers::all() const {
  std::lock_guard guard(lock_);
  return sortedLocked();
}

int KnownPeers::count() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(byPin_.size());
}

void KnownPeers::pruneLocked() {
  // An entry seen exactly maxAge_ ago stays; only older ones go.
  const Date cutoff = addingSeconds(now_(), -maxAge_);
  std::erase_if(byPin_, [&](const auto& e) { return e.second.lastSeen < cutoff; });
  if (static_cast<int>(byPin_.size()) > capacity_) {
    const auto sorted = sortedLocked();
    // The list is newest first, so everything from index capacity_ on is the oldest surplus: with
    // 66 entries and a capacity of 64, indexes 64 and 65 are erased. A negative capacity counts as
    // 0.
    for (std::size_t i = static_cast<std::size_t>(std::max(capacity_, 0)); i < sorted.size(); ++i)
      byPin_.erase(sorted[i].pin);
  }
}

std::string KnownPeers::asideKey(int n) {
  // The first key has no number: 1 gives "TrelvaniKnownPeers.unreadable", 2 gives
  // "TrelvaniKnownPeers.unreadable-2".
  return std::string(storeKey) + ".unreadable" + (n > 1 ? "-" + std::to_string(n) : std::string());
}

// Copies an unreadable stored value to a free aside key before the book's
// next write or removal; false when that could not be done.
bool KnownPeers::setAsideLocked() {
  // Nothing is pending, so the caller may write at once. Past this point defaults_ is set, since
  // only a load from it fills unreadable_.
  if (!unreadable_) return true;
  int n = 1;
  while (defaults_->data(asideKey(n)) && n < 1000) ++n;
  // On failure unreadable_ stays set, so the caller leaves storeKey alone and the next write tries
  // again.
  if (!defaults_->setData(asideKey(n), *unreadable_)) return false;
  event("peer.known.aside", {{"key", asideKey(n)}});
  unreadable_.reset();
  return true;
}

void KnownPeers::writeLocked() {
  if (!defaults_) return;
  const auto value = encode(sortedLocked());
  // Encoding comes first, so a list that cannot be encoded neither moves the unreadable value
  // aside nor touches the stored one. The change then lives in memory only.
  if (!value || !setAsideLocked()) return;
  defaults_->setData(storeKey, *value);
}

KnownPeers::Change KnownPeers::remember(Crypto::ByteView pin, const Device& device) {
  // A pin of another length is ignored without a write or an event, so unchanged can also mean not
  // stored.
  if (pin.size() != pinLength) return Change::unchanged;
  const Date t = now_();
  Change change;
  {
    // The inner block ends the lock before the event below is sent.
    std::lock_guard guard(lock_);
    Crypto::Bytes key(pin.begin(), pin.end());
    auto it = byPin_.find(key);
    if (it == byPin_.end()) {
      // A new peer is first and last seen at the same moment.
      byPin_[key] = KnownPeer{key, device.id, device.name, device.connectionType, t, t};
      change = Change::added;
    } else {
      KnownPeer& p = it->second;
      // Compared before the fields are overwritten. lastSeen moves on and is written even when the
      // answer is unchanged, which is what keeps a returning peer from expiring.
      const bool same = p.deviceId == device.id && p.name == device.name && p.connectionType == device.connectionType;
      change = same ? Change::unchanged : Change::updated;
      p.deviceId = device.id;
      p.name = device.name;
      p.connectionType = device.connectionType;
      p.lastSeen = t;
    }
    // Pruning after the insert brings the map back to its capacity before it is written.
    pruneLocked();
    writeLocked();
  }
  event("peer.known", {{"pin", shortHex(pin)},
                       {"dev", device.name},
                       {"id", device.id.text().substr(0, 8)},
                       {"change", std::string(rawValue(change))}});
  return change;
}

bool KnownPeers::forget(Crypto::ByteView pin) {
  std::lock_guard guard(lock_);
  // An unknown pin causes no write.
  if (byPin_.erase(Crypto::Bytes(pin.begin(), pin.end())) == 0) return false;
  writeLocked();
  return true;
}

void KnownPeers::reset() {
  std::lock_guard guard(lock_);
  byPin_.clear();
  // If the unreadable value cannot be set aside, the stored value is left in place although the
  // map is already empty.
  if (defaults_ && setAsideLocked()) defaults_->remove(storeKey);
}

std::optional<SettingsStore::Bytes> KnownPeers::encode(const std::vector<KnownPeer>& peers) {
  json list = json::array();
  for (const auto& p : peers) list.push_back(Json::write(p, peerFields));
  // dump throws on text that is not valid UTF-8; the result is then none instead of an exception.
  try {
    const std::string text = json{{"peers", list}, {"version", 1}}.dump();
    return SettingsStore::Bytes(text.begin(), text.end());
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<KnownPeer>> KnownPeers::decode(std::span<const std::uint8_t> value) {
  // With exceptions switched off, a parse failure yields a discarded value, which the object test
  // below turns into none.
  const json root = json::parse(value.begin(), value.end(), nullptr, false);
  if (!root.is_object()) return std::nullopt;
  auto version = root.find("version");
  auto peers = root.find("peers");
  if (version == root.end() || !version->is_number() || peers == root.end() || !peers->is_array())
    return std::nullopt;
  // Read as a double, so 1 and 1.0 both pass while 1.5 or 2 is refused.
  if (version->get<double>() > 1) return std::nullopt;

  std::vector<KnownPeer> out;
  try {
    for (const auto& e : *peers) {
      KnownPeer p = Json::read<KnownPeer>(e, "KnownPeer", peerFields);
      if (p.pin.size() != pinLength) continue;
      out.push_back(std::move(p));
    }
  } catch (const DecodingError&) {
    // One element that cannot be read rejects the whole list, unlike a pin of the wrong length,
    // which costs only its own element.
    return std::nullopt;
  }
  return out;
}

}  // namespace Trelvani
