#pragma once
// The pure state machine behind the set-up window and the tray icon. It takes
// the client's queued changes, pairing questions and the user's inputs one at
// a time, with the current time passed in, and answers each with a list of
// orders. The window side carries the orders out in list order.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungszustand.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"

namespace TrelvaniWindowsOberflaeche {

// An input of the user.
struct Einrichtungseingriff {
  enum class Fall {
    kommandoGewaehlt,
    rechnerGewaehlt,
    autostartGeklickt,
    zwischenablageGeklickt,
    kopplungStimmt,
    kopplungAbbrechen,
    fensterSchliessen,
    fensterMinimiert,
    fensterWiederhergestellt,
    entfernenGeklickt,
    einrichtungOeffnen,
    ladenGeklickt,
    beenden,
  };
  Fall fall;
  TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;
  std::optional<std::int64_t> index;  // rechnerGewaehlt: none for no selection

  static Einrichtungseingriff kommandoGewaehlt(TrelvaniWindowsRegeln::KommandoZiel k) {
    return {Fall::kommandoGewaehlt, k, std::nullopt};
  }
  static Einrichtungseingriff rechnerGewaehlt(std::optional<std::int64_t> i) {
    return {Fall::rechnerGewaehlt, TrelvaniWindowsRegeln::KommandoZiel::strg, i};
  }
  static Einrichtungseingriff einfach(Fall fall) { return {fall, TrelvaniWindowsRegeln::KommandoZiel::strg, std::nullopt}; }
  bool operator==(const Einrichtungseingriff&) const = default;
};

// An order of the model.
struct Einrichtungsauftrag {
  enum class Fall {
    setzeAutostart,
    setzeZwischenablage,
    setzeKommando,
    beantworteKopplung,
    zeigeFenster,
    setzeAnnahme,
    entkopple,
    oeffneAdresse,
    adresseGeoeffnet,
    versteckeFenster,
    beende,
  };
  Fall fall;
  bool an = false;  // setzeAutostart, setzeZwischenablage, setzeAnnahme; zeigeFenster: aktivieren; adresseGeoeffnet: erfolg
  TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;
  Kopplungsentscheid entscheid = Kopplungsentscheid::abgebrochen;
  Fensterfrage frage;
  std::string text;  // entkopple: the key; oeffneAdresse: the address
  std::int64_t code = 0;

  static Einrichtungsauftrag setzeAutostart(bool an) { return mit(Fall::setzeAutostart, an); }
  static Einrichtungsauftrag setzeZwischenablage(bool an) { return mit(Fall::setzeZwischenablage, an); }
  static Einrichtungsauftrag setzeKommando(TrelvaniWindowsRegeln::KommandoZiel k) {
    auto a = mit(Fall::setzeKommando, false);
    a.kommando = k;
    return a;
  }
  static Einrichtungsauftrag beantworteKopplung(Kopplungsentscheid e, Fensterfrage frage) {
    auto a = mit(Fall::beantworteKopplung, false);
    a.entscheid = e;
    a.frage = std::move(frage);
    return a;
  }
  static Einrichtungsauftrag zeigeFenster(bool aktivieren) { return mit(Fall::zeigeFenster, aktivieren); }
  static Einrichtungsauftrag setzeAnnahme(bool an) { return mit(Fall::setzeAnnahme, an); }
  static Einrichtungsauftrag entkopple(std::string schluessel) {
    auto a = mit(Fall::entkopple, false);
    a.text = std::move(schluessel);
    return a;
  }
  static Einrichtungsauftrag oeffneAdresse(std::string adresse) {
    auto a = mit(Fall::oeffneAdresse, false);
    a.text = std::move(adresse);
    return a;
  }
  static Einrichtungsauftrag adresseGeoeffnet(bool erfolg, std::int64_t code) {
    auto a = mit(Fall::adresseGeoeffnet, erfolg);
    a.code = code;
    return a;
  }
  static Einrichtungsauftrag versteckeFenster() { return mit(Fall::versteckeFenster, false); }
  static Einrichtungsauftrag beende() { return mit(Fall::beende, false); }
  bool operator==(const Einrichtungsauftrag&) const = default;

 private:
  static Einrichtungsauftrag mit(Fall fall, bool an) {
    Einrichtungsauftrag a{fall};
    a.an = an;
    return a;
  }
};

enum class Einrichtungsfokus { bedienelement, keiner };

// Every text, flag and list of the set-up window, in one language.
struct Einrichtungsansicht {
  std::string titel;
  std::string status;
  std::string host;
  std::string eigenerName;
  std::optional<std::string> hinweis;
  std::optional<std::string> aktualisierung;
  std::string laden;
  std::optional<std::string> annahme;
  bool kopplungSichtbar = false;
  std::string kopplungGruppe;
  std::string kopplungFrage;
  std::string kopplungZahl;
  std::string stimmt;
  std::string abbrechen;
  std::string einstellungenGruppe;
  std::string autostart;
  bool autostartAn = false;
  bool autostartBedienbar = false;
  std::optional<std::string> autostartHinweis;
  std::string zwischenablage;
  bool zwischenablageAn = false;
  std::optional<std::string> zwischenablageHinweis;
  std::string kommandoGruppe;
  std::string kommandoStrg;
  std::string kommandoWindows;
  TrelvaniWindowsRegeln::KommandoZiel kommando = TrelvaniWindowsRegeln::KommandoZiel::strg;
  std::string gekoppelteGruppe;
  std::vector<std::string> gekoppelte;
  std::string gekoppelteKeine;
  std::optional<std::int64_t> gewaehlt;
  std::string entfernen;
  bool entfernenBedienbar = false;
  bool operator==(const Einrichtungsansicht&) const = default;
};

// The tray icon's tooltip and menu texts.
struct Infobereichansicht {
  std::string kurzinfo;
  std::string status;
  std::string einrichtung;
  std::optional<std::string> aktualisierung;
  std::string beenden;
  bool operator==(const Infobereichansicht&) const = default;
};

// Character messages aimed at the window are dropped; system characters pass.
namespace Einrichtungstasten {
inline constexpr std::uint32_t wmChar = 0x102;
inline constexpr std::uint32_t wmDeadChar = 0x103;
inline constexpr std::uint32_t wmSysChar = 0x106;
inline bool verwirft(std::uint32_t nachricht) { return (nachricht & ~1u) == wmChar; }
}  // namespace Einrichtungstasten

struct Einrichtungsmodell {
  using Auftraege = std::vector<Einrichtungsauftrag>;
  // Seconds after a question appeared before a confirmation counts.
  static constexpr double bedenkzeit = 1.0;

  explicit Einrichtungsmodell(Einrichtungszustand zustand) : zustand(std::move(zustand)) {}

  Einrichtungszustand zustand;
  bool fensterSichtbar = false;
  std::optional<double> frageSeit;
  bool minimiert = false;
  std::optional<std::string> gewaehlterRechner;
  bool entfernenBestaetigen = false;

  // A change the client queued; it never touches the open question.
  void setze(const std::function<void(Einrichtungszustand&)>& aenderung);
  // Posts a new question or clears it (none).
  Auftraege setze(std::optional<Fensterfrage> kopplung, double jetzt);
  Auftraege eingriff(const Einrichtungseingriff& eingriff, double jetzt);
  Einrichtungsfokus fokusBeimAktivieren() const;

  Einrichtungsansicht ansicht(const Texte& texte) const;
  Infobereichansicht infobereich(const Texte& texte) const;

  // Groups of three counted from the right: "123456" -> "123 456".
  static std::string gruppiert(const std::string& zahl);
  // At most `einheiten` UTF-16 units, whole characters only, "…" when cut.
  static std::string gekuerzt(const std::string& text, std::size_t einheiten);

  bool operator==(const Einrichtungsmodell&) const = default;

 private:
  Einrichtungsauftrag nimmFrage(Kopplungsentscheid entscheid);
};

}  // namespace TrelvaniWindowsOberflaeche
