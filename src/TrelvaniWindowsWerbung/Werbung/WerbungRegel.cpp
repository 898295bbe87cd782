/*
 * Cleans and checks the values that go into a service advertisement, and picks the wait before a
 * retry. The functions share no changing state and need no order of calls; each one works from its
 * arguments and the fixed values of the header. Unusable input comes back as nullopt or false.
 */
#include "TrelvaniWindowsWerbung/Werbung/WerbungRegel.h"

#include <algorithm>
#include <vector>

#include "Trelvani/Text/Unicode.h"
#include "TrelvaniWindowsRegeln/Namen/Rechnername.h"

namespace TrelvaniWindowsWerbung::WerbungRegel {
namespace {

bool randzeichen(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

std::string_view ohneRand(std::string_view t, bool vorne) {
  if (vorne) {
    while (!t.empty() && randzeichen(t.front())) t.remove_prefix(1);
  }
  while (!t.empty() && randzeichen(t.back())) t.remove_suffix(1);
  return t;
}

bool leerraum(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<std::string> dienstname(std::string_view name) {
  const std::string gekuerzt = TrelvaniWindowsRegeln::Rechnername::aufByte(ohneRand(name, true), teilLaenge);
  // The end is trimmed again because the cut to teilLaenge bytes can leave a blank from inside the
  // name as the last character.
  const std::string_view rest = ohneRand(gekuerzt, false);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

bool typGueltig(std::string_view typ) {
  const std::size_t punkt = typ.find('.');
  if (punkt == std::string_view::npos || typ.find('.', punkt + 1) != std::string_view::npos) return false;
  const std::string_view erster = typ.substr(0, punkt);
  const std::string_view zweiter = typ.substr(punkt + 1);
  if (zweiter != "_tcp" && zweiter != "_udp") return false;
  if (erster.empty() || erster.front() != '_') return false;
  // For "_trelvani-mess._tcp" this leaves "trelvani-mess", 13 characters against the limit of 15.
  const std::string_view dienst = erster.substr(1);
  if (dienst.empty() || dienst.size() > 15) return false;
  if (dienst.front() == '-' || dienst.back() == '-') return false;
  return std::all_of(dienst.begin(), dienst.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::optional<std::string> rechnerVoll(std::string_view rechner) {
  auto zeichen = Trelvani::Text::scalars(rechner);
  auto anfang = std::find_if_not(zeichen.begin(), zeichen.end(), leerraum);
  auto ende = std::find_if_not(zeichen.rbegin(), std::make_reverse_iterator(anfang), leerraum).base();
  const std::string mitte = Trelvani::Text::utf8(std::vector<char32_t>(anfang, ende));
  // Empty labels are skipped: in ".pc7.firma" the first dot is at 0, so pos becomes 1, the next
  // dot is at 4 and the result is "pc7.local".
  std::size_t pos = 0;
  while (pos < mitte.size()) {
    const std::size_t punkt = mitte.find('.', pos);
    const std::size_t stop = punkt == std::string::npos ? mitte.size() : punkt;
    if (stop > pos) return mitte.substr(pos, stop - pos) + "." + domaene;
    pos = stop + 1;
  }
  return std::nullopt;
}

bool txtGueltig(std::string_view schluessel, std::string_view wert) {
  if (schluessel.empty()) return false;
  for (char c : schluessel) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E || c == '=') return false;
  }
  // The 1 stands for the equals sign, and 255 is the most that the single length byte of a TXT
  // string can express: role=client needs 4 + 1 + 6 = 11.
  return schluessel.size() + 1 + wert.size() <= 255;
}

double abstand(int versuch) {
  // Attempts outside the table use its nearest end: -1 and 0 give 2 s, 5 and 40 give 30 s.
  const int i = std::clamp(versuch, 0, static_cast<int>(stufen.size()) - 1);
  return stufen[static_cast<std::size_t>(i)];
}

Ergebnis ergebnis(std::string_view gewollt, std::string_view erhalten) {
  // A name that comes back with different upper and lower case still counts as the wanted one.
  if (Trelvani::Text::lowercased(gewollt) == Trelvani::Text::lowercased(erhalten)) return Ok{};
  return Umbenannt{std::string(erhalten)};
}

}  // namespace TrelvaniWindowsWerbung::WerbungRegel
