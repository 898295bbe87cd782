#pragma once
// The complete configuration of one client run. The start-up fills it from
// the switches, the product-start decision and the saved window choices;
// the client keeps a constant copy.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "TrelvaniWindowsNetz/Speicher/Fensterdatei.h"
#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"
#include "TrelvaniWindowsRegeln/Tasten/KommandoZiel.h"
#include "TrelvaniWindowsWerbung/Werbung/Werbewahl.h"

namespace TrelvaniWindowsNetz {

class Kopplungsanzeige;

// Inject into Windows ("system") or only log ("log").
enum class Eingabeweg { system, protokoll };
std::string text(Eingabeweg weg);
// Exactly "system" or "log".
std::optional<Eingabeweg> eingabeweg(std::string_view text);

struct Bildschirmgroesse {
  double breite = 1920.0;
  double hoehe = 1080.0;
  bool operator==(const Bildschirmgroesse&) const = default;
};

struct Einstellung {
  Einstellung(std::string name, std::string datenOrdner);

  std::string name;
  std::string namensquelle = "-";
  std::uint16_t tcpPort = 47265;
  std::uint16_t udpPort = 47266;
  std::string datenOrdner;
  Eingabeweg eingabe = Eingabeweg::protokoll;
  Bildschirmgroesse bildschirm;
  TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;
  bool zeigerbeleg = false;
  bool zwischenablage = false;
  double kantenweg = 65.0;
  bool kopplungOffen = false;
  std::optional<double> kopplungBeimStart;  // seconds, 30 to 3600
  bool sperreAlsFreiAnnehmen = false;
  std::shared_ptr<Kopplungsanzeige> kopplungsanzeige;  // never set by the client itself
  std::optional<std::string> befehlsPfad;
  bool spiegeln = false;
  bool zahlencodeInsProtokoll = false;
  std::string build;
  TrelvaniWindowsWerbung::Werbewahl werbung = TrelvaniWindowsWerbung::Werbewahl::aus();
  bool werbungMessNamenAnKern = false;
  bool oberflaeche = false;
  // The window choices as the settings file holds them (the defaults when
  // there is none); the window's changes are written over these, so that a
  // switch given for this run never reaches the file.
  TrelvaniWindowsOberflaeche::Clienteinstellungen fensterdatei;
  // Set when the settings file could not be used: logged at start, and
  // without a set-aside copy the window's changes are not saved.
  std::optional<Fensterdatei::Unlesbar> fensterdateiUnlesbar;
  bool fensterBeimStart = false;
  std::optional<TrelvaniWindowsOberflaeche::Sprache> sprache;
  std::string autostartSchluessel;
  bool aktualisierung = false;
  bool produkt = false;
  bool fensterWennUngekoppelt = false;
  std::string aktualisierungFeed;
};

}  // namespace TrelvaniWindowsNetz
