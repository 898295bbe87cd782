#pragma once
// A short label for a Mac that still tells it apart from the other Macs the
// host knows: the bare model when unique, else the owner's name, else model
// and owner, else model and counter, else the whole cleaned name.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Trelvani::ShortMacName {

// Longer model names ahead of the shorter names they start with.
inline const std::vector<std::string> models = {"MacBook Pro", "MacBook Air", "MacBook", "iMac Pro",
                                                "iMac",        "Mac mini",    "Mac Studio", "Mac Pro"};
// Words that join a model to its owner's name ("MacBook von Anna").
inline const std::set<std::string> ownerJoiners = {"von", "de", "di", "da", "van", "du", "del", "do", "od", "av", "af"};

struct Parts {
  std::optional<std::string> model;
  std::optional<std::string> owner;
  std::optional<std::string> counter;
  std::string cleaned;
  bool operator==(const Parts&) const = default;
};

Parts parts(std::string_view name);
std::string make(std::string_view name, const std::vector<std::string>& others,
                 const std::vector<std::string>& reserved = {});

}  // namespace Trelvani::ShortMacName
