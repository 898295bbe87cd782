/*
 * Parses address text by hand, without asking the system. vier and sechs read a whole text or
 * return nothing, and sechs hands a trailing IPv4 part to vier. istAdresse uses them as a strict
 * test, while von uses them to build the source key and returns text that does not parse without
 * its zone instead of failing.
 */
#include "TrelvaniLeitung/Transport/Quellnetz.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace TrelvaniLeitung::Quellnetz {

namespace {

std::optional<std::array<std::uint8_t, 4>> vier(const std::string& text) {
  std::array<std::uint8_t, 4> teile{};
  std::size_t i = 0;
  for (int n = 0; n < 4; ++n) {
    if (n > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    int wert = 0;
    std::size_t ziffern = 0;
    // Stopping after a fourth digit is enough to see that the part is too long, and keeps wert
    // from overflowing.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && ziffern < 4) {
      wert = wert * 10 + (text[i] - '0');
      ++i;
      ++ziffern;
    }
    if (ziffern == 0 || ziffern > 3 || wert > 255) return std::nullopt;
    teile[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(wert);
  }
  if (i != text.size()) return std::nullopt;
  return teile;
}

int hex(char z) {
  if (z >= '0' && z <= '9') return z - '0';
  if (z >= 'a' && z <= 'f') return z - 'a' + 10;
  if (z >= 'A' && z <= 'F') return z - 'A' + 10;
  return -1;
}

// The eight groups of an IPv6 address in text (with "::" and a trailing
// IPv4 part), or nothing.
std::optional<std::array<std::uint16_t, 8>> sechs(const std::string& text) {
  std::vector<std::uint16_t> vorn, hinten;
  bool gekuerzt = false;
  std::size_t i = 0;
  // Taken here because each turn of the loop expects a group first. For "::" alone the loop does
  // not run and all groups stay zero.
  if (text.compare(0, 2, "::") == 0) {
    gekuerzt = true;
    i = 2;
  }
  while (i < text.size()) {
    auto& gruppen = gekuerzt ? hinten : vorn;
    const std::size_t punkt = text.find('.', i);
    const std::size_t doppel = text.find(':', i);
    if (punkt != std::string::npos && (doppel == std::string::npos || punkt < doppel)) {
      const auto v = vier(text.substr(i));
      if (!v) return std::nullopt;
      gruppen.push_back(static_cast<std::uint16_t>(((*v)[0] << 8) | (*v)[1]));
      gruppen.push_back(static_cast<std::uint16_t>(((*v)[2] << 8) | (*v)[3]));
      i = text.size();
      break;
    }
    std::uint32_t wert = 0;
    std::size_t ziffern = 0;
    for (; i < text.size() && hex(text[i]) >= 0; ++i, ++ziffern) wert = (wert << 4) | static_cast<std::uint32_t>(hex(text[i]));
    // Overlong runs may have shifted high bits out of wert, but the digit count rejects them here.
    if (ziffern == 0 || ziffern > 4) return std::nullopt;
    gruppen.push_back(static_cast<std::uint16_t>(wert));
    if (i == text.size()) break;
    if (text[i] != ':') return std::nullopt;
    ++i;
    if (i < text.size() && text[i] == ':') {
      // A second "::" would leave open how many zeros each one stands for.
      if (gekuerzt) return std::nullopt;
      gekuerzt = true;
      ++i;
    } else if (i == text.size()) {
      return std::nullopt;  // a single trailing colon
    }
  }
  const std::size_t zahl = vorn.size() + hinten.size();
  // "::" has to stand for at least one group, so at most seven may be written out.
  if (gekuerzt ? zahl > 7 : zahl != 8) return std::nullopt;
  std::array<std::uint16_t, 8> gruppen{};
  for (std::size_t k = 0; k < vorn.size(); ++k) gruppen[k] = vorn[k];
  // Right-aligned, with the gap left zero: in "2001:db8::1" the 1 lands in group 7.
  for (std::size_t k = 0; k < hinten.size(); ++k) gruppen[8 - hinten.size() + k] = hinten[k];
  return gruppen;
}

std::string hexText(std::uint16_t wert) {
  static constexpr char ziffern[] = "0123456789abcdef";
  std::string text;
  bool begonnen = false;
  for (int s = 12; s >= 0; s -= 4) {
    const int z = (wert >> s) & 0xF;
    // Leading zeros are dropped but the last digit is always written: 0x0db8 gives "db8", 0 gives
    // "0".
    if (z != 0 || begonnen || s == 0) {
      text += ziffern[z];
      begonnen = true;
    }
  }
  return text;
}

}  // namespace

bool istAdresse(const std::string& text) {
  if (vier(text)) return true;
  const std::size_t prozent = text.find('%');
  // From here on only IPv6 passes, so an IPv4 address with a zone is refused.
  if (prozent == std::string::npos) return sechs(text).has_value();
  // A zone names the interface of a link-local address: a Windows interface
  // index or a Linux interface name.
  const std::size_t zone = text.size() - prozent - 1;
  if (zone == 0 || zone > zoneGrenze) return false;
  for (std::size_t i = prozent + 1; i < text.size(); ++i) {
    const char z = text[i];
    const bool erlaubt = (z >= '0' && z <= '9') || (z >= 'a' && z <= 'z') || (z >= 'A' && z <= 'Z') || z == '-' ||
                         z == '_' || z == '.';
    if (!erlaubt) return false;
  }
  return sechs(text.substr(0, prozent)).has_value();
}

std::string von(const std::string& adresse) {
  const std::string ohneZone = adresse.substr(0, adresse.find('%'));
  if (vier(ohneZone)) return ohneZone;
  const auto gruppen = sechs(ohneZone);
  if (!gruppen) return ohneZone;
  const auto& g = *gruppen;
  // Comes before the /64 form, under which all IPv4-mapped addresses would share one key.
  if (g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0 && g[4] == 0 && g[5] == 0xFFFF) {
    return std::to_string(g[6] >> 8) + "." + std::to_string(g[6] & 0xFF) + "." + std::to_string(g[7] >> 8) + "." +
           std::to_string(g[7] & 0xFF);
  }
  // Zero groups are written out, so different spellings of one /64 give the same key.
  return hexText(g[0]) + ":" + hexText(g[1]) + ":" + hexText(g[2]) + ":" + hexText(g[3]) + "::/64";
}

}  // namespace TrelvaniLeitung::Quellnetz
