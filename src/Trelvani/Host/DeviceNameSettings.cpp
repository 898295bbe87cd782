/*
 * Decides which name to show for a host and keeps what that needs across runs. Three maps share
 * lock_: host key to custom name, device id to host key, and host key to last spelling. remember()
 * fills the last two and setName() the first; lookups by device id go through the host key, so all
 * ids of one host share its custom name. A custom name wins, otherwise a short name is made from
 * the hostname. Changes are made in memory under lock_ and then written out by persist(), which
 * takes that lock itself.
 */
#include "Trelvani/Host/DeviceNameSettings.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Trelvani/Compat/NetShims.h"
#include "Trelvani/Host/Domain/HostSettingsStore.h"
#include "Trelvani/Host/Domain/ShortMacName.h"
#include "Trelvani/Host/Runtime/NotificationCenter.h"
#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

namespace {
std::map<std::string, std::string> load(SettingsStore& store, const char* key) {
  const auto stored = store.data(key);
  if (!stored) return {};
  // Parsing without exceptions turns malformed text into a discarded value, which fails the object
  // test below.
  const auto json = nlohmann::json::parse(stored->begin(), stored->end(), nullptr, false);
  if (!json.is_object()) return {};
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : json.items()) {
    // One value that is not a string rejects the whole map rather than loading part of it.
    if (!v.is_string()) return {};
    out[k] = v.get<std::string>();
  }
  return out;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Drops a trailing " (digits)".
std::string withoutCounter(const std::string& text) {
  const auto s = Text::scalars(text);
  if (s.size() < 4 || s.back() != U')') return text;
  std::size_t i = s.size() - 1;
  while (i > 0 && Text::isDecimalDigit(s[i - 1])) --i;
  // Leaves the text alone if there are no digits, as in "Mac ()", or no space and bracket before
  // them, as in "Mac2)". "Studio (2)" becomes "Studio".
  if (i == s.size() - 1 || i < 2 || s[i - 1] != U'(' || s[i - 2] != U' ') return text;
  return Text::utf8(std::vector<char32_t>(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(i - 2)));
}
}  // namespace

DeviceNameSettings& DeviceNameSettings::shared() {
  static DeviceNameSettings settings(standardHostSettingsStore());
  return settings;
}

// Each map is loaded on its own, so an unreadable entry empties that map and leaves the other two
// intact.
DeviceNameSettings::DeviceNameSettings(SettingsStore& defaults)
    : defaults_(defaults),
      names_(load(defaults, namesKey)),
      identities_(load(defaults, identitiesKey)),
      hostnames_(load(defaults, hostnamesKey)) {}

std::string DeviceNameSettings::macKey(std::string_view hostname) { return Device::normalizedName(hostname); }

std::optional<std::string> DeviceNameSettings::sanitize(std::string_view name) {
  std::string text(name);
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  // Trimming follows the replacement, so a name made only of line breaks or tabs ends up empty and
  // counts as no name.
  text = Text::trimmingSpaces(text);
  if (text.empty()) return std::nullopt;
  if (Text::characterCount(text) <= maxLength) return text;
  // The cut may fall just after a space, hence the second trim.
  return Text::trimmingSpaces(Text::characterPrefix(text, maxLength));
}

// Accepts the bracketed form and a zone such as "%en0", both of which inet_pton would reject, so
// they are removed first.
bool DeviceNameSettings::isAddressLiteral(std::string_view raw) {
  std::string text = Text::trimmingSpaces(raw);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (const auto percent = text.find('%'); percent != std::string::npos) text.resize(percent);
  if (text.empty()) return false;
  unsigned char buffer[16];
  return Compat::inet_pton(AF_INET, text.c_str(), buffer) == 1 || Compat::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::string DeviceNameSettings::storedSpelling(std::string_view hostname) {
  // The counter goes first because it would hide the suffix: "Studio.local (2)" becomes
  // "Studio.local", then "Studio".
  std::string text = withoutCounter(Text::trimmingSpaces(hostname));
  // The lowercase copy serves only the comparison; the cut is made in the original, so
  // "Studio.LOCAL" keeps its capital S.
  const std::string lower = Text::lowercased(text);
  if (endsWith(lower, ".local.") && text.size() >= 7) {
    text.resize(text.size() - 7);
  } else if (endsWith(lower, ".local") && text.size() >= 6) {
    text.resize(text.size() - 6);
  }
  // If nothing is left, as with ".local", the hostname is returned as it came.
  if (text.empty()) return std::string(hostname);
  return text;
}

std::optional<std::string> DeviceNameSettings::customName(std::string_view hostname) {
  const auto key = macKey(hostname);
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = names_.find(key);
  if (key.empty() || it == names_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> DeviceNameSettings::customNameForDeviceId(std::string_view deviceId) {
  // Both lookups happen under one lock, so the host key and the name belong to the same state of
  // the maps.
  std::lock_guard<std::mutex> guard(lock_);
  const auto mac = identities_.find(std::string(deviceId));
  if (mac == identities_.end()) return std::nullopt;
  const auto it = names_.find(mac->second);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

// customName() and autoName() each take lock_, which is not recursive, so it must not be held when
// calling this.
std::string DeviceNameSettings::displayName(std::string_view hostname) {
  if (auto custom = customName(hostname)) return *custom;
  return autoName(hostname);
}

std::string DeviceNameSettings::displayName(const Device& device) { return displayName(device.name); }

// Falls back in steps: the custom name, then a short name from the last hostname remembered for
// the id, then the caller's text.
std::string DeviceNameSettings::displayNameForDeviceId(std::string_view deviceId, std::string_view fallback) {
  if (auto custom = customNameForDeviceId(deviceId)) return *custom;
  if (auto hostname = lastKnownHostname(deviceId)) return autoName(*hostname);
  return std::string(fallback);
}

std::string DeviceNameSettings::autoName(std::string_view hostname) {
  // An address is shown whole, as there is no host name in it to shorten.
  if (isAddressLiteral(hostname)) return std::string(hostname);
  const auto key = macKey(hostname);
  std::vector<std::string> others, reserved;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The host's own entry is left out of both lists, so that its own spelling and name are not
    // passed on as those of other hosts. The lists are copies, which lets the name be made after
    // the lock is released.
    for (const auto& [k, spelling] : hostnames_)
      if (k != key) others.push_back(spelling);
    for (const auto& [k, name] : names_)
      if (k != key) reserved.push_back(name);
  }
  return ShortMacName::make(storedSpelling(hostname), others, reserved);
}

std::optional<std::string> DeviceNameSettings::lastKnownHostname(std::string_view deviceId) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto mac = identities_.find(std::string(deviceId));
  if (mac == identities_.end()) return std::nullopt;
  const auto it = hostnames_.find(mac->second);
  if (it == hostnames_.end()) return std::nullopt;
  return it->second;
}

// Several ids can lead to one host, for example its own id and the one derived from its name, so
// the whole map is searched.
std::vector<std::string> DeviceNameSettings::deviceIds(std::string_view hostname) {
  const auto key = macKey(hostname);
  std::vector<std::string> out;
  if (key.empty()) return out;
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [id, mac] : identities_)
    if (mac == key) out.push_back(id);
  return out;  // the map keeps ids sorted
}

std::optional<std::string> DeviceNameSettings::macKeyForDeviceId(std::string_view deviceId) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = identities_.find(std::string(deviceId));
  if (it == identities_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> DeviceNameSettings::allNames() {
  std::lock_guard<std::mutex> guard(lock_);
  return names_;
}

void DeviceNameSettings::setName(const std::optional<std::string>& name, std::string_view hostname) {
  const auto key = macKey(hostname);
  if (key.empty()) return;
  // An absent name and one that is blank after cleaning both mean removal of the custom name.
  const auto value = name ? sanitize(*name) : std::nullopt;
  bool changed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = names_.find(key);
    if (!value) {
      if (it != names_.end()) {
        names_.erase(it);
        changed = true;
      }
    } else if (it == names_.end() || it->second != *value) {
      names_[key] = *value;
      changed = true;
    }
  }
  // Setting the same name again, or removing one that is not there, causes neither a write nor a
  // notification.
  if (!changed) return;
  // Runs after lock_ is released, because persist() locks it again and an observer may call back
  // for the new name.
  persist(Which::names);
  NotificationCenter::defaultCenter().post(didChange);
}

void DeviceNameSettings::remember(std::string_view deviceId, std::string_view hostname) {
  const auto key = macKey(hostname);
  if (key.empty() || deviceId.empty()) return;
  const auto spelling = storedSpelling(hostname);
  const bool address = isAddressLiteral(hostname);
  bool hostnamesChanged = false, identitiesChanged = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string id(deviceId);
    const auto known = identities_.find(id);
    // An address never takes an id away from a host it is already linked to. An id known under
    // "studio" and then seen with a bare address keeps "studio", and the address is not recorded
    // as a hostname either; a real new hostname does replace the link.
    if (address && known != identities_.end() && known->second != key) return;
    if (auto h = hostnames_.find(key); h == hostnames_.end() || h->second != spelling) {
      hostnames_[key] = spelling;
      hostnamesChanged = true;
    }
    if (known == identities_.end() || known->second != key) {
      identities_[id] = key;
      identitiesChanged = true;
    }
  }
  if (identitiesChanged) persist(Which::identities);
  if (hostnamesChanged) persist(Which::hostnames);
}

void DeviceNameSettings::remember(const Device& device) { remember(device.id.text(), device.name); }

// Stores the id derived from the name beside the device's own, so a lookup by either reaches the
// same host key.
void DeviceNameSettings::rememberIncludingDerivedId(const Device& device) {
  remember(device);
  remember(Device::generateDeviceUUID(device.name).text(), device.name);
}

void DeviceNameSettings::persist(Which which) {
  // Held through copy and write, so a slower writer cannot replace newer data with an older copy.
  // The order is writeLock_ before lock_; a caller that already holds lock_ would deadlock.
  std::lock_guard<std::mutex> turn(writeLock_);
  Map copy;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the copy needs lock_, so lookups are not held up while the store is written.
    copy = which == Which::names ? names_ : which == Which::identities ? identities_ : hostnames_;
  }
  const char* key = which == Which::names ? namesKey : which == Which::identities ? identitiesKey : hostnamesKey;
  // Invalid UTF-8 is replaced in the output; the default handler would throw instead.
  const std::string text = nlohmann::json(copy).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  defaults_.setData(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace Trelvani
