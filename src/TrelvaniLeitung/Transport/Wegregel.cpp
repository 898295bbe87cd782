/*
 * Reduces address texts to one comparable form and decides with it whether a connection's own
 * address is missing from a list. `Verdacht` takes one verdict per reading and lets a connection
 * go only when a later reading confirms the first; a single good reading in between clears the
 * suspicion.
 */
#include "TrelvaniLeitung/Transport/Wegregel.h"

#include <algorithm>
#include <cctype>

namespace TrelvaniLeitung::Wegregel {
namespace {

// Unicode space separators (category Zs) and the tab, in UTF-8; line breaks stay.
std::size_t leerzeichenAb(const std::string& t, std::size_t i) {
  const auto b = static_cast<unsigned char>(t[i]);
  if (b == ' ' || b == '\t') return 1;
  auto at = [&](std::size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0u; };
  if (b == 0xC2 && at(1) == 0xA0) return 2;
  if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;
  if (b == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xAF)) return 3;
  if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
  if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;
  return 0;
}

// Length of a space separator ending at `ende` (exclusive), or 0.
std::size_t leerzeichenVor(const std::string& t, std::size_t ende) {
  // A match must be exactly as long as the step back, or it would not end at `ende`.
  for (std::size_t n = 1; n <= 3 && n <= ende; ++n) {
    if (leerzeichenAb(t, ende - n) == n) return n;
  }
  return 0;
}

std::string getrimmt(const std::string& t) {
  std::size_t a = 0, e = t.size();
  while (a < e) {
    const auto n = leerzeichenAb(t, a);
    if (n == 0) break;
    a += n;
  }
  while (e > a) {
    const auto n = leerzeichenVor(t, e);
    if (n == 0) break;
    e -= n;
  }
  return t.substr(a, e - a);
}

}  // namespace

std::string adresse(const std::string& text) {
  std::string t = getrimmt(text);
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!t.empty() && t[0] == '[' && t.find(']') != std::string::npos) {
    // In "[::1]:80" the bracket closes at index 4, so the 3 characters from index 1 remain.
    t = t.substr(1, t.find(']') - 1);
  } else if (t.find('.') != std::string::npos && std::count(t.begin(), t.end(), ':') == 1) {
    // A dot with exactly one colon means host and port; an IPv4-mapped text has more colons and
    // stays whole for the next step.
    t = t.substr(0, t.find(':'));
  }
  if (t.rfind("::ffff:", 0) == 0 && t.find('.') != std::string::npos) t.erase(0, 7);
  if (const auto zone = t.find('%'); zone != std::string::npos) t.erase(zone);
  return t;
}

bool istLoopback(const std::string& text) { return text.rfind("127.", 0) == 0 || text == "::1" || text == "localhost"; }

bool steht(const std::optional<std::string>& eigene, const std::vector<std::string>& in) {
  if (!eigene) return false;
  const auto gesucht = adresse(*eigene);
  return std::any_of(in.begin(), in.end(), [&](const std::string& a) { return adresse(a) == gesucht; });
}

bool verbindungTot(const std::optional<std::string>& eigene, bool standInDerListe,
                   const std::vector<std::string>& adressen) {
  // An empty list proves nothing, nor does an address that was not listed before.
  if (!eigene || !standInDerListe || adressen.empty()) return false;
  const auto e = adresse(*eigene);
  if (e.empty() || e[0] == '?' || istLoopback(e)) return false;
  return !steht(e, adressen);
}

Verdacht::Aktion Verdacht::gelesen(bool tot, double jetzt) {
  if (!tot) {
    seit.reset();
    return Nichts{};
  }
  // A clock that ran backwards starts the wait anew.
  if (!seit || jetzt < *seit) {
    seit = jetzt;
    return PruefeIn{bestaetigenNach};
  }
  const double rest = *seit + bestaetigenNach - jetzt;
  // A recheck may come slightly early: with `seit` at 10, a reading at 12 asks for 1 s more, one
  // at 12.96 confirms.
  if (rest > 0.05) return PruefeIn{rest};
  seit.reset();
  return Verwirf{};
}

}  // namespace TrelvaniLeitung::Wegregel
