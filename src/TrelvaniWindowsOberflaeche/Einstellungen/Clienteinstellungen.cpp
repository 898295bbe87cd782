#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Trelvani/Settings/RegularFile.h"
#include "Trelvani/Text/Utf8.h"

namespace TrelvaniWindowsOberflaeche {
namespace {

constexpr std::streamsize hoechstens = 1 << 20;

}  // namespace

std::optional<Clienteinstellungen> Clienteinstellungen::lade(const std::string& ordner) {
  // A plain file only; a pipe in its place is refused, not waited on.
  const auto gelesen =
      Trelvani::RegularFile::read(Trelvani::Text::path(ordner) / dateiname, static_cast<std::uint64_t>(hoechstens));
  const auto* bytes = std::get_if<Trelvani::RegularFile::Content>(&gelesen);
  if (bytes == nullptr) return std::nullopt;
  return lies(std::string(bytes->begin(), bytes->end()));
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
