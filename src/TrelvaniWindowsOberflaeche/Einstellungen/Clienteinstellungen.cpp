#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"

#include <cstdio>
#include <filesystem>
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

bool Clienteinstellungen::sichere(const std::string& ordner) const {
  const auto inhalt = daten();
  if (!inhalt) return false;  // never replace a good file with an empty object
  std::error_code fehler;
  const auto verzeichnis = Trelvani::Text::path(ordner);
  std::filesystem::create_directories(verzeichnis, fehler);
  const auto ziel = verzeichnis / dateiname;
  auto neu = ziel;
  neu += ".neu";
  {
    std::ofstream datei(neu, std::ios::binary | std::ios::trunc);
    if (!datei) return false;
    datei.write(inhalt->data(), static_cast<std::streamsize>(inhalt->size()));
    datei.flush();
    if (!datei) {
      datei.close();
      std::filesystem::remove(neu, fehler);
      return false;
    }
  }
  std::filesystem::rename(neu, ziel, fehler);
  if (fehler) {
    std::error_code egal;
    std::filesystem::remove(neu, egal);
    return false;
  }
  return true;
}

}  // namespace TrelvaniWindowsOberflaeche
