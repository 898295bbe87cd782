/*
 * Converts clipboard text between the two line-end conventions and between UTF-8 and UTF-16, and
 * hashes it. Outbound text passes through fuerWindows inside einheitenMitNull; inbound units go
 * through bisNull, which leaves line ends alone, so vomSystem is a separate step. The functions
 * share no state.
 */
#include "TrelvaniWindowsRegeln/Zwischenablage/Ablagetext.h"

#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsRegeln::Ablagetext {

// CR, LF and NUL are single bytes in UTF-8 and never part of a longer
// sequence, so working on bytes is working on scalars here.
std::string vomSystem(const std::string& text) {
  std::string aus;
  aus.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') break;
    // Drops a CR just before an LF; the LF follows in the next round. CR CR LF thus becomes CR LF.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    aus.push_back(c);
  }
  return aus;
}

std::string fuerWindows(const std::string& text) {
  std::string aus;
  aus.reserve(text.size() + text.size() / 16);
  bool nachCr = false;
  for (const char c : text) {
    // Skipping leaves nachCr as it was, so CR NUL LF becomes CR LF without a second CR.
    if (c == '\0') continue;
    if (c == '\n' && !nachCr) aus.push_back('\r');
    aus.push_back(c);
    nachCr = c == '\r';
  }
  return aus;
}

std::string bisNull(std::span<const std::uint16_t> einheiten) {
  std::string aus;
  for (std::size_t i = 0; i < einheiten.size() && einheiten[i] != 0; ++i) {
    const std::uint16_t u = einheiten[i];
    char32_t skalar = u;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < einheiten.size() && einheiten[i + 1] >= 0xDC00 && einheiten[i + 1] <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        skalar = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (einheiten[i + 1] - 0xDC00);
        ++i;
      } else {
        // Consumes just this one unit; the next is judged on its own.
        skalar = Trelvani::Text::kReplacementCharacter;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      skalar = Trelvani::Text::kReplacementCharacter;
    }
    Trelvani::Text::appendUtf8(aus, skalar);
  }
  return aus;
}

std::vector<std::uint16_t> einheitenMitNull(const std::string& text) {
  std::vector<std::uint16_t> aus;
  for (const char32_t s : Trelvani::Text::scalars(fuerWindows(text))) {
    if (s >= 0x10000) {
      // The reverse of bisNull: 0x1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      aus.push_back(static_cast<std::uint16_t>(0xD800 + ((s - 0x10000) >> 10)));
      aus.push_back(static_cast<std::uint16_t>(0xDC00 + ((s - 0x10000) & 0x3FF)));
    } else {
      aus.push_back(static_cast<std::uint16_t>(s));
    }
  }
  // Empty text still yields this one unit.
  aus.push_back(0);
  return aus;
}

std::uint64_t pruefsumme(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // Unsigned, because a sign-extended byte above 0x7F would alter the upper bits of the hash.
  for (const unsigned char b : text) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace TrelvaniWindowsRegeln::Ablagetext
