#pragma once
// How the client session writes values into its log lines. Internal to the
// session's sources.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Protocol/HelloFrameV2.h"
#include "Trelvani/Text/Utf8.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace TrelvaniLeitung::SitzungsText {

using Protokoll::bit;
using Protokoll::format;
using Protokoll::typText;

inline std::int64_t ganzeMs(std::chrono::nanoseconds d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A text the host chose, fit for a log line or a prompt: valid UTF-8 without
// control or direction-formatting characters, at most 64 characters.
inline std::string hostText(std::string_view text) {
  if (!Trelvani::Text::isValidUtf8(text)) return "-";
  return Trelvani::HelloDisplayName::sanitize(text, 64);
}

inline std::string kantenName(Trelvani::Edge e) { return std::string(Trelvani::description(e)); }

}  // namespace TrelvaniLeitung::SitzungsText
