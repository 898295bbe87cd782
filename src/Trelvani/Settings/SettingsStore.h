#pragma once
// A per-user key-value store of byte values under text keys.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Trelvani {

class SettingsStore {
 public:
  using Bytes = std::vector<std::uint8_t>;
  virtual ~SettingsStore() = default;

  // None when the key is absent or holds something other than bytes.
  virtual std::optional<Bytes> data(std::string_view key) = 0;
  // False when the value could not be stored; the stored state is then unchanged.
  virtual bool setData(std::string_view key, std::span<const std::uint8_t> value) = 0;
  virtual bool remove(std::string_view key) = 0;
};

}  // namespace Trelvani
