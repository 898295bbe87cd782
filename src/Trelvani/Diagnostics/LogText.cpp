/*
 * Makes a value fit for one log line in two independent steps: escapeValue rewrites the bytes that
 * could break or disguise the line, and boundValue limits the length.
 */
#include "Trelvani/Diagnostics/LogText.h"

#include <cstdio>

namespace Trelvani::LogText {

std::string escapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  char buffer[8];
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == '\t' || c == '\n') {
      out += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(value[i + 1]) <= 0x9F) {
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned char>(value[i + 1]));
      out += buffer;
      ++i;
    } else if (c == 0xE2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(value[i + 2]) == 0xA8 || static_cast<unsigned char>(value[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(value[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string boundValue(std::string_view value) {
  if (value.size() <= maxValueBytes) return std::string(value);
  // The byte at cut is the first one dropped. With a three-byte character starting at 1023, cut
  // moves from 1024 to 1023 and the whole character goes.
  std::size_t cut = maxValueBytes;
  // Never half a UTF-8 sequence: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return std::string(value.substr(0, cut)) + "\xE2\x80\xA6[gek\xC3\xBCrzt,n=" + std::to_string(value.size()) + "]";
}

}  // namespace Trelvani::LogText
