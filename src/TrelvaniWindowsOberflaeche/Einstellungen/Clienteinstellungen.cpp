#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Trelvani/Text/Utf8.h"

namespace TrelvaniWindowsOberflaeche {
namespace {

constexpr std::streamsize hoechstens = 1 << 20;

}  // namespace

std::optional<Clienteinstellungen> Clienteinstellungen::lade(const std::string& ordner) {
  std::ifstream datei(Trelvani::Text::path(ordner) / dateiname, std::ios::binary);
  if (!datei) return std::nullopt;
  std::string inhalt(static_cast<std::size_t>(hoechstens) + 1, '\0');
  datei.read(inhalt.data(), hoechstens + 1);
  if (datei.bad() || datei.gcount() > hoechstens) return std::nullopt;
  inhalt.resize(static_cast<std::size_t>(datei.gcount()));
  return lies(inhalt);
}

std::optional<Clienteinstellungen> Clienteinstellungen::lies(std::string_view daten) {
  const auto json = nlohmann::json::parse(daten, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  Clienteinstellungen werte;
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

}  // namespace TrelvaniWindowsOberflaeche
