#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

#include <nlohmann/json.hpp>

namespace TrelvaniWindowsOberflaeche {

std::optional<Clienteinstellungen> Clienteinstellungen::lies(std::string_view daten) {
  const auto json = nlohmann::json::parse(daten, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  Clienteinstellungen werte{false, TrelvaniWindowsRegeln::KommandoZiel::strg};
  if (auto it = json.find("zwischenablage"); it != json.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    werte.zwischenablage = it->get<bool>();
  }
  if (auto it = json.find("kommando"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    if (it->get<std::string>() == "win") werte.kommando = TrelvaniWindowsRegeln::KommandoZiel::windowsTaste;
  }
  return werte;
}

std::optional<std::string> Clienteinstellungen::daten() const {
  try {
    nlohmann::json json = nlohmann::json::object();
    json["kommando"] = kommando == TrelvaniWindowsRegeln::KommandoZiel::windowsTaste ? "win" : "strg";
    json["zwischenablage"] = zwischenablage;
    return json.dump();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace TrelvaniWindowsOberflaeche
