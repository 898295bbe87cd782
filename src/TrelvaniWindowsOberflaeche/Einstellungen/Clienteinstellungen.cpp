/*
 * Reads and writes the settings JSON without losing what it does not understand. `lies` sorts each
 * member into a known value or a finding, and keeps the findings' raw values in `fremd`; `daten`
 * starts from `fremd` and lays the current choices over it. The two choosing methods link these
 * steps: they remove the kept value, so that the next save writes the user's choice.
 */
#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

#include <nlohmann/json.hpp>

namespace TrelvaniWindowsOberflaeche {
namespace {

constexpr const char* kKommando = "kommando";
constexpr const char* kZwischenablage = "zwischenablage";

// `fremd` without the member `schluessel`.
std::string ohne(const std::string& fremd, const char* schluessel) {
  if (fremd.empty()) return fremd;
  // Parsing without exceptions: broken text comes back as discarded, and the input is then
  // returned unchanged.
  auto json = nlohmann::json::parse(fremd, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return fremd;
  json.erase(schluessel);
  // An empty object becomes the empty string, the one form in which `fremd` says that nothing is
  // kept.
  return json.empty() ? std::string{} : json.dump();
}

}  // namespace

std::string text(Clienteinstellungen::Befund::Art art) {
  switch (art) {
    case Clienteinstellungen::Befund::Art::wert: return "value";
    case Clienteinstellungen::Befund::Art::null: return "null";
    case Clienteinstellungen::Befund::Art::unbekannt: return "member";
  }
  return "member";
}

std::optional<Clienteinstellungen> Clienteinstellungen::lies(std::string_view daten) {
  const auto json = nlohmann::json::parse(daten, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  Clienteinstellungen werte{false, TrelvaniWindowsRegeln::KommandoZiel::strg};
  nlohmann::json fremd = nlohmann::json::object();
  // The JSON library iterates objects in key order, which is what keeps `befunde` sorted by name.
  for (auto it = json.begin(); it != json.end(); ++it) {
    const std::string& schluessel = it.key();
    const auto& wert = it.value();
    std::optional<Befund::Art> befund;
    if (schluessel == kZwischenablage) {
      if (wert.is_null()) {
        befund = Befund::Art::null;
      } else if (!wert.is_boolean()) {
        return std::nullopt;
      } else {
        werte.zwischenablage = wert.get<bool>();
      }
    } else if (schluessel == kKommando) {
      if (wert.is_null()) {
        befund = Befund::Art::null;
      } else if (!wert.is_string()) {
        return std::nullopt;
      } else if (wert.get<std::string>() == "win") {
        werte.kommando = TrelvaniWindowsRegeln::KommandoZiel::windowsTaste;
      } else if (wert.get<std::string>() != "strg") {
        // The default `strg` stays in force while the unknown text goes into `fremd`.
        befund = Befund::Art::wert;
      }
    } else {
      befund = Befund::Art::unbekannt;
    }
    if (befund) {
      werte.befunde.push_back({schluessel, *befund});
      fremd[schluessel] = wert;
    }
  }
  if (!fremd.empty()) werte.fremd = fremd.dump();
  return werte;
}

void Clienteinstellungen::waehleKommando(TrelvaniWindowsRegeln::KommandoZiel ziel) {
  kommando = ziel;
  fremd = ohne(fremd, kKommando);
}

void Clienteinstellungen::waehleZwischenablage(bool an) {
  zwischenablage = an;
  fremd = ohne(fremd, kZwischenablage);
}

std::optional<std::string> Clienteinstellungen::daten() const {
  // `dump` throws on text that is not valid UTF-8; the caller then gets none instead of an
  // exception.
  try {
    nlohmann::json json = nlohmann::json::object();
    if (!fremd.empty()) {
      json = nlohmann::json::parse(fremd, nullptr, false);
      if (json.is_discarded() || !json.is_object()) json = nlohmann::json::object();
    }
    // A kept value of a known member stays while the default stands in for
    // it; a choice made since has dropped it from `fremd`.
    const bool kommandoGehalten = json.contains(kKommando) && kommando == TrelvaniWindowsRegeln::KommandoZiel::strg;
    // With `{"kommando":"alt"}` kept and `strg` in force, "alt" is written back. If the value is
    // `windowsTaste`, "win" replaces it.
    if (!kommandoGehalten) json[kKommando] = kommando == TrelvaniWindowsRegeln::KommandoZiel::windowsTaste ? "win" : "strg";
    const bool ablageGehalten = json.contains(kZwischenablage) && !zwischenablage;
    // The same rule with `false` as the default: a kept null survives only while the clipboard is
    // off.
    if (!ablageGehalten) json[kZwischenablage] = zwischenablage;
    return json.dump();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace TrelvaniWindowsOberflaeche
