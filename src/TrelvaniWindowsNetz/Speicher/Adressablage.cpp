#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"

#include <nlohmann/json.hpp>

#include "TrelvaniLeitung/Transport/Quellnetz.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"

namespace TrelvaniWindowsNetz::Adressablage {

namespace {
constexpr int kVersion = 1;
}

std::string kodiere(const std::vector<std::string>& adressen) {
  nlohmann::json liste = nlohmann::json::array();
  for (std::size_t i = 0; i < adressen.size() && i < grenze; ++i) liste.push_back(adressen[i]);
  return nlohmann::json{{"version", kVersion}, {"adressen", std::move(liste)}}.dump() + "\n";
}

std::optional<std::vector<std::string>> dekodiere(Trelvani::Crypto::ByteView inhalt) {
  const auto json = nlohmann::json::parse(inhalt.begin(), inhalt.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto version = json.find("version");
  const auto liste = json.find("adressen");
  if (version == json.end() || !version->is_number_integer() || version->get<std::int64_t>() != kVersion) {
    return std::nullopt;
  }
  if (liste == json.end() || !liste->is_array()) return std::nullopt;
  std::vector<std::string> adressen;
  for (const auto& eintrag : *liste) {
    if (adressen.size() >= grenze) break;
    if (!eintrag.is_string()) continue;
    const auto& text = eintrag.get_ref<const std::string&>();
    if (!TrelvaniLeitung::Quellnetz::istAdresse(text)) continue;
    adressen.push_back(text);
  }
  return adressen;
}

Geladen lade(const std::string& ordner) {
  const auto gelesen = Ablagedatei::lies(Ablagedatei::pfad(ordner, dateiname));
  if (std::holds_alternative<Ablagedatei::Gelesen::Fehlt>(gelesen)) return {{}, "missing", true};
  if (const auto* fehler = std::get_if<Ablagedatei::Gelesen::Lesefehler>(&gelesen)) {
    return {{}, "read-" + std::to_string(fehler->code), false};
  }
  const auto& bytes = std::get<Ablagedatei::Gelesen::Daten>(gelesen).bytes;
  if (auto adressen = dekodiere(bytes)) return {std::move(*adressen), "ok", true};
  if (Ablagedatei::legeBeiseite(ordner, dateiname)) return {{}, "set-aside", true};
  return {{}, "kept", false};
}

bool speichere(const std::string& ordner, const std::vector<std::string>& adressen) {
  const std::string text = kodiere(adressen);
  return Ablagedatei::schreibe(Trelvani::Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               ordner, dateiname, true);
}

}  // namespace TrelvaniWindowsNetz::Adressablage
