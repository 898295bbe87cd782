/*
 * Builds and takes apart the command line stored for starting at sign-in, and judges from it who
 * the entry belongs to. `lage` reads the stored value, cuts out the program path and compares it
 * with the running program's; `setze` changes the value and then answers with a fresh `lage`, so
 * callers see what is really stored and not what was asked for.
 */
#include "TrelvaniWindowsOberflaeche/Einstellungen/Autostart.h"

#include <algorithm>

#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsOberflaeche {
namespace {

// Skips leading blanks and the program path; `rest` gets what follows.
std::string zerlege(std::string_view zeile, std::string_view* rest) {
  std::size_t i = 0;
  while (i < zeile.size() && zeile[i] == ' ') ++i;
  zeile.remove_prefix(i);
  if (zeile.empty()) {
    if (rest) *rest = {};
    return {};
  }
  if (zeile.front() == '"') {
    const auto ende = zeile.find('"', 1);
    // An opening quote without a closing one makes the whole remainder the path and leaves no
    // switches.
    if (ende == std::string_view::npos) {
      if (rest) *rest = {};
      return std::string(zeile.substr(1));
    }
    if (rest) *rest = zeile.substr(ende + 1);
    return std::string(zeile.substr(1, ende - 1));
  }
  // Unquoted, the path ends at the first blank: `C:\A B\t.exe --x` gives `C:\A` as the program.
  const auto ende = zeile.find(' ');
  if (ende == std::string_view::npos) {
    if (rest) *rest = {};
    return std::string(zeile);
  }
  if (rest) *rest = zeile.substr(ende);
  return std::string(zeile.substr(0, ende));
}

}  // namespace

std::optional<std::string> Autostart::befehlszeile(const std::string& programm) {
  // A quote inside the path would end the quoted part early when the line is taken apart again.
  if (programm.empty() || programm.find('"') != std::string::npos) return std::nullopt;
  return "\"" + programm + "\" " + schalter;
}

std::string Autostart::programmAusBefehlszeile(std::string_view zeile) { return zerlege(zeile, nullptr); }

bool Autostart::gleich(std::string_view a, std::string_view b) {
  const auto norm = [](std::string_view p) {
    std::string s(p);
    std::replace(s.begin(), s.end(), '/', '\\');
    return Trelvani::Text::lowercased(s);
  };
  return norm(a) == norm(b);
}

std::vector<std::string> Autostart::schalterInBefehlszeile(std::string_view inBefehlszeile) {
  std::string_view rest;
  zerlege(inBefehlszeile, &rest);
  std::vector<std::string> namen;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    const auto anfang = i;
    while (i < rest.size() && rest[i] != ' ') ++i;
    const auto stueck = rest.substr(anfang, i - anfang);
    if (stueck.size() >= 2 && stueck.substr(0, 2) == "--") {
      auto name = stueck.substr(2);
      // Without "=" `find` gives `npos` and the whole name is kept. `"C:\t.exe" --x=1 y --z`
      // yields "x" and "z"; "y" lacks the dashes and is skipped.
      namen.emplace_back(name.substr(0, name.find('=')));
    }
  }
  return namen;
}

Autostartlage Autostart::lage() const {
  std::optional<std::string> wert;
  try {
    if (!werte) return Autostartlage::unlesbar;
    wert = werte->lies(wertname);
  } catch (...) {
    return Autostartlage::unlesbar;
  }
  if (!wert) return Autostartlage::aus;
  return gleich(programmAusBefehlszeile(*wert), programm) ? Autostartlage::an : Autostartlage::fremd;
}

Autostartlage Autostart::setze(bool an) {
  try {
    if (werte) {
      if (!an) {
        werte->loesche(wertname);
      } else if (auto zeile = befehlszeile(programm)) {
        werte->schreibe(wertname, *zeile);
      }
    }
  } catch (...) {
  }
  return lage();
}

}  // namespace TrelvaniWindowsOberflaeche
