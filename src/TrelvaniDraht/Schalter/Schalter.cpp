/*
 * Splits command-line arguments into a map of known switches and a list of everything else, then
 * reads values from that map on request. The constructor fills both once; text() is the lookup
 * that an() and zahl() build on, so a switch that was not given gives false or nothing there. Port
 * parsing and the state folder path are static and need no parsed command line.
 */
#include "TrelvaniDraht/Schalter/Schalter.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "Trelvani/Diagnostics/Environment.h"

namespace TrelvaniDraht {
namespace {

// The cast to unsigned char matters because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string klein(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Trailing separators go first, so "a//" and "b" join with a single separator. The loop stops at
// one character, so basis never becomes empty.
std::string verbinde(std::string basis, const std::string& teil) {
  const char trenner = static_cast<char>(std::filesystem::path::preferred_separator);
  while (basis.size() > 1 && (basis.back() == '/' || basis.back() == trenner)) basis.pop_back();
  return basis + trenner + teil;
}

}  // namespace

Schalter::Schalter(const std::vector<std::string>& argumente, const std::set<std::string>& bekannt) {
  for (const auto& argument : argumente) {
    if (argument.compare(0, 2, "--") != 0) {
      unbekannt.push_back(argument);
      continue;
    }
    const std::string rest = argument.substr(2);
    std::vector<std::string> stuecke;
    const auto gleich = rest.find('=');
    // Without "=", gleich is npos and substr takes the whole rest as the name.
    const std::string vorne = rest.substr(0, gleich);
    if (!vorne.empty()) stuecke.push_back(vorne);
    // Only the first "=" splits, so "--a=b=c" gives a the value "b=c". An empty value adds no
    // piece, so "--a=" ends up as "1", just like "--a".
    if (gleich != std::string::npos && gleich + 1 < rest.size()) stuecke.push_back(rest.substr(gleich + 1));
    const std::string name = stuecke.empty() ? std::string() : stuecke[0];
    if (bekannt.count(name) == 0) {
      unbekannt.push_back(argument);
      continue;
    }
    werte[name] = stuecke.size() > 1 ? stuecke[1] : "1";
  }
}

std::optional<std::string> Schalter::text(const std::string& name) const {
  auto it = werte.find(name);
  if (it == werte.end()) return std::nullopt;
  return it->second;
}

bool Schalter::an(const std::string& name) const {
  auto wert = text(name);
  if (!wert) return false;
  const std::string k = klein(*wert);
  return k != "0" && k != "false" && k != "no" && k != "off" && k != "aus";
}

namespace {

// [+-] digits [. digits] [(e|E) [+-] digits], with at least one digit before
// the exponent. No hex, no "nan" or "inf", no blanks.
bool dezimal(const std::string& t) {
  std::size_t i = 0;
  const auto ziffern = [&] {
    const std::size_t von = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - von;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mantisse = ziffern();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantisse += ziffern();
  }
  // Digits on either side of the point suffice: "5." and ".5" pass, "." does not.
  if (mantisse == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (ziffern() == 0) return false;
  }
  return i == t.size();
}

}  // namespace

std::optional<double> Schalter::zahl(const std::string& name) const {
  auto wert = text(name);
  // The shape is checked first because strtod alone would also take leading blanks, hex, "nan" and
  // "inf".
  if (!wert || !dezimal(*wert)) return std::nullopt;
  char* ende = nullptr;
  errno = 0;
  const double d = std::strtod(wert->c_str(), &ende);
  // strtod must consume the whole text, which also catches a locale with a different decimal
  // point. A value too large for a double, such as "1e999", sets ERANGE and gives nothing.
  if (ende != wert->c_str() + wert->size() || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::uint16_t> Schalter::port(const std::optional<std::string>& text, bool nullErlaubt) {
  if (!text || text->empty()) return std::nullopt;
  std::string ziffern = *text;
  bool negativ = false;
  if (ziffern[0] == '+' || ziffern[0] == '-') {
    negativ = ziffern[0] == '-';
    ziffern.erase(0, 1);
  }
  if (ziffern.empty()) return std::nullopt;
  unsigned long wert = 0;
  for (char c : ziffern) {
    if (c < '0' || c > '9') return std::nullopt;
    wert = wert * 10 + static_cast<unsigned long>(c - '0');
    // Checking after each digit keeps wert from overflowing however long the text is: "65536"
    // fails at its last digit, while leading zeros as in "00080" still give 80.
    if (wert > 65535) return std::nullopt;
  }
  if (negativ && wert != 0) return std::nullopt;
  if (wert == 0 && !nullErlaubt) return std::nullopt;
  return static_cast<std::uint16_t>(wert);
}

std::string Schalter::zustandsOrdner(const std::string& produkt) {
  std::string basis = Trelvani::Environment::variable("LOCALAPPDATA");
  if (basis.empty()) basis = verbinde(verbinde(Trelvani::Environment::homeFolder(), "AppData"), "Local");
  return verbinde(basis, produkt);
}

}  // namespace TrelvaniDraht
