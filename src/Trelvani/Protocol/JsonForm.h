#pragma once
// The keyed JSON form of the protocol's records: `toJson` overloads write a
// record, `fromJson<Record>` reads one and throws DecodingError.
#include <nlohmann/json_fwd.hpp>

namespace Trelvani {

template <typename T>
T fromJson(const nlohmann::json& json);

}  // namespace Trelvani
