#include "TrelvaniWindowsNetz/Speicher/Adressablage.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "TrelvaniLeitung/Transport/Quellnetz.h"
#include "TrelvaniWindowsNetz/Speicher/Ablagedatei.h"

namespace TrelvaniWindowsNetz::Adressablage {

namespace {

constexpr std::size_t kPinLaenge = 64;

std::optional<std::string> pinText(const nlohmann::json& wert) {
  if (!wert.is_string()) return std::nullopt;
  std::string pin = wert.get<std::string>();
  if (pin.size() != kPinLaenge) return std::nullopt;
  for (auto& z : pin) {
    if (z >= 'A' && z <= 'F') z = static_cast<char>(z - 'A' + 'a');
    if (!((z >= '0' && z <= '9') || (z >= 'a' && z <= 'f'))) return std::nullopt;
  }
  return pin;
}

}  // namespace

std::string kodiere(const std::vector<Eintrag>& eintraege) {
  nlohmann::json liste = nlohmann::json::array();
  nlohmann::json pins = nlohmann::json::object();
  for (std::size_t i = 0; i < eintraege.size() && i < grenze; ++i) {
    const auto& e = eintraege[i];
    liste.push_back(e.adresse);
    if (!e.pins.empty()) pins[e.adresse] = e.pins;
  }
  return nlohmann::json{{"version", version}, {"adressen", std::move(liste)}, {"pins", std::move(pins)}}.dump() + "\n";
}

std::optional<Inhalt> dekodiere(Trelvani::Crypto::ByteView inhalt) {
  const auto json = nlohmann::json::parse(inhalt.begin(), inhalt.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto fassung = json.find("version");
  if (fassung == json.end() || !fassung->is_number_integer()) return std::nullopt;
  // Whole numbers beyond 2^63-1 are kept unsigned by the parser: such a
  // version is a newer one, not a negative one.
  if (!fassung->is_number_unsigned() && fassung->get<std::int64_t>() < 0) return std::nullopt;
  Inhalt gelesen;
  gelesen.version = fassung->get<std::uint64_t>();
  if (gelesen.version < version) return std::nullopt;
  const bool neuer = gelesen.version > version;
  const auto liste = json.find("adressen");
  if (liste == json.end() || !liste->is_array()) {
    if (neuer) return gelesen;  // nothing this one can use, but no damage either
    return std::nullopt;
  }
  const auto pins = json.find("pins");
  const bool mitPins = pins != json.end() && pins->is_object();
  // This version writes "pins" as an object of arrays of pins only: any
  // other shape is damage, and reading past it would drop it unseen at the
  // next write. A newer version's file is read as far as it reads.
  if (!neuer && pins != json.end()) {
    if (!mitPins) return std::nullopt;
    for (const auto& seine : *pins) {
      if (!seine.is_array()) return std::nullopt;
      for (const auto& p : seine) {
        if (!pinText(p)) return std::nullopt;
      }
    }
  }
  std::set<std::string> gesehen;
  for (const auto& eintrag : *liste) {
    if (gelesen.eintraege.size() >= grenze) break;
    if (!eintrag.is_string()) continue;
    const auto& text = eintrag.get_ref<const std::string&>();
    if (!TrelvaniLeitung::Quellnetz::istAdresse(text) || !gesehen.insert(text).second) continue;
    Eintrag e{text, {}};
    if (mitPins) {
      const auto seine = pins->find(text);
      if (seine != pins->end() && seine->is_array()) {
        for (const auto& p : *seine) {
          if (e.pins.size() >= TrelvaniLeitung::Handschlagregel::pinsJeAdresse) break;
          const auto pin = pinText(p);
          if (pin && std::find(e.pins.begin(), e.pins.end(), *pin) == e.pins.end()) e.pins.push_back(*pin);
        }
      }
    }
    gelesen.eintraege.push_back(std::move(e));
  }
  return gelesen;
}

Geladen lade(const std::string& ordner) {
  const auto gelesen = Ablagedatei::lies(Ablagedatei::pfad(ordner, dateiname));
  if (std::holds_alternative<Ablagedatei::Gelesen::Fehlt>(gelesen)) return {{}, "missing", true};
  if (const auto* fehler = std::get_if<Ablagedatei::Gelesen::Lesefehler>(&gelesen)) {
    return {{}, "read-" + std::to_string(fehler->code), false};
  }
  const auto& bytes = std::get<Ablagedatei::Gelesen::Daten>(gelesen).bytes;
  if (auto inhalt = dekodiere(bytes)) {
    // A newer program's file stays as it is, neither rewritten in this
    // form nor set aside; its addresses count for this run.
    if (inhalt->version > version) return {std::move(inhalt->eintraege), "newer", false};
    return {std::move(inhalt->eintraege), "ok", true};
  }
  if (auto beiseite = Ablagedatei::legeBeiseite(ordner, dateiname)) return {{}, "set-aside", true, std::move(beiseite)};
  return {{}, "kept", false};
}

bool speichere(const std::string& ordner, const std::vector<Eintrag>& eintraege) {
  const std::string text = kodiere(eintraege);
  return Ablagedatei::schreibe(Trelvani::Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               ordner, dateiname, true);
}

}  // namespace TrelvaniWindowsNetz::Adressablage
