#pragma once
// Which key pin belongs to which live connection object. Connections are
// held weakly: an entry whose connection is gone counts as absent and is
// dropped at the next record. No lock: its owner uses it from one thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

class ConnectionPinRegistry {
 public:
  using ObjectIdentifier = const void*;

  template <typename T>
  static ObjectIdentifier identity(const std::shared_ptr<T>& object) {
    return static_cast<const void*>(object.get());
  }

  template <typename T>
  void record(Crypto::ByteView pin, const std::shared_ptr<T>& owner) {
    std::erase_if(entries_, [](const auto& e) { return e.second.owner.expired(); });
    entries_[identity(owner)] = Entry{std::weak_ptr<const void>(std::static_pointer_cast<const void>(owner)),
                                      Crypto::Bytes(pin.begin(), pin.end())};
  }

  template <typename T>
  std::optional<Crypto::Bytes> pin(const std::shared_ptr<T>& of) const {
    return lookup(identity(of), of);
  }

  template <typename T>
  std::optional<Crypto::Bytes> lookup(ObjectIdentifier id, const std::shared_ptr<T>& owner) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    const auto held = it->second.owner.lock();
    if (!held || held.get() != static_cast<const void*>(owner.get())) return std::nullopt;
    return it->second.pin;
  }

  std::size_t liveCount() const {
    std::size_t n = 0;
    for (const auto& [id, e] : entries_) n += e.owner.expired() ? 0 : 1;
    return n;
  }
  std::size_t storedCount() const { return entries_.size(); }

 private:
  struct Entry {
    std::weak_ptr<const void> owner;
    Crypto::Bytes pin;
  };
  std::unordered_map<ObjectIdentifier, Entry> entries_;
};

}  // namespace Trelvani
