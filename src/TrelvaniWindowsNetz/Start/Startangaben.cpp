/*
 * Turns the parsed command-line switches into one Einstellung, or into the first Nutzungsfehler
 * met. The small functions check the text of a single value and return nothing when it does not
 * fit; einstellung calls them and words the message. Values are laid over each other: product
 * presets first, then the given switches, and with the interface on, the saved window file for two
 * fields whose switch is absent. The order counts, because later checks read fields set earlier,
 * such as eingabe before the screen size and oberflaeche before the window file.
 */
#include "TrelvaniWindowsNetz/Start/Startangaben.h"

#include <algorithm>

#include "TrelvaniWindowsNetz/Start/Bildschirmangabe.h"
#include "TrelvaniWindowsNetz/Start/Ganzzahl.h"
#include "TrelvaniWindowsOberflaeche/Einstellungen/Autostart.h"
#include "TrelvaniWindowsOberflaeche/Einstellungen/Clienteinstellungen.h"
#include "TrelvaniWindowsWerbung/Werbung/Werbewahl.h"

namespace TrelvaniWindowsNetz::Startangaben {
namespace {

using TrelvaniWindowsRegeln::KommandoZiel;
using TrelvaniWindowsRegeln::Produktstart;
using TrelvaniWindowsWerbung::Werbewahl;

// Takes an unsigned char so that bytes from 0x80 up compare as large values; they match no range
// and are refused, as are spaces and control characters.
bool erlaubtInAdresse(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Built on the first call and kept, so the returned reference stays valid. It holds the names
// einstellung asks for, plus "hilfe", which einstellung does not read.
const std::vector<std::string>& bekannt() {
  static const std::vector<std::string> namen = {
      "name", "daten", "datenordner", "koppeln", "sperre-als-frei-annehmen", "tcp-port", "udp-port",
      "kopplung-offen", "befehle", "bildschirm", "spiegeln", "zahlencode-ins-protokoll", "eingabe", "kommando",
      "zeigerbeleg", "zwischenablage", "oberflaeche", "fenster", "sprache",
      TrelvaniWindowsOberflaeche::Autostart::schaltername, Werbewahl::schalter, Werbewahl::bestaetigung,
      Werbewahl::messNamen, "update-pruefung", "update-feed", Produktstart::schaltername, "hilfe"};
  return namen;
}

std::set<std::string> bekanntMenge() { return {bekannt().begin(), bekannt().end()}; }

std::optional<Eingabeweg> eingabe(const std::string& wert) { return eingabeweg(wert); }

std::optional<KommandoZiel> kommando(const std::string& wert) {
  if (wert == "strg") return KommandoZiel::strg;
  if (wert == "win") return KommandoZiel::windowsTaste;
  return std::nullopt;
}

// A switch given without a value reads as "1", so a bare --update-pruefung counts as on. Other
// spellings, upper case included, give nothing.
std::optional<bool> updatePruefung(const std::string& wert) {
  if (wert == "an" || wert == "1") return true;
  if (wert == "aus" || wert == "0") return false;
  return std::nullopt;
}

std::optional<std::string> updateFeed(const std::string& wert) {
  if (!std::all_of(wert.begin(), wert.end(), [](char c) { return erlaubtInAdresse(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  const std::string anfang = "https://";
  if (wert.compare(0, anfang.size(), anfang) != 0) return std::nullopt;
  std::string_view autoritaet(wert);
  autoritaet.remove_prefix(anfang.size());
  // The authority ends at the first slash, question mark or hash; without one, find_first_of
  // yields npos and substr keeps everything.
  autoritaet = autoritaet.substr(0, autoritaet.find_first_of("/?#"));
  if (const auto at = autoritaet.rfind('@'); at != std::string_view::npos) autoritaet.remove_prefix(at + 1);
  std::string_view host;
  std::string_view rest;
  // An IPv6 host contains colons itself, so it is cut at its closing bracket instead: "[::1]:443"
  // gives host "::1" and rest ":443".
  if (!autoritaet.empty() && autoritaet[0] == '[') {
    const auto zu = autoritaet.find(']');
    if (zu == std::string_view::npos) return std::nullopt;
    host = autoritaet.substr(1, zu - 1);
    rest = autoritaet.substr(zu + 1);
  } else {
    const auto doppelpunkt = autoritaet.find(':');
    host = autoritaet.substr(0, doppelpunkt);
    rest = doppelpunkt == std::string_view::npos ? std::string_view() : autoritaet.substr(doppelpunkt);
  }
  if (host.empty() || host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  if (!rest.empty()) {
    // After a bracketed host anything may follow, so "[::1]x" is caught by the missing colon.
    if (rest[0] != ':' || !std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
  }
  return wert;
}

// Seconds, both limits included. ohneWert comes from the caller, since the text alone cannot show
// whether a value was typed.
std::optional<double> koppelfrist(const std::string& wert, bool ohneWert) {
  if (ohneWert) return 600.0;
  const auto zahl = Ganzzahl::lies(wert);
  if (!zahl || *zahl < 30 || *zahl > 3600) return std::nullopt;
  return static_cast<double>(*zahl);
}

// Two switches name the same folder; giving both is accepted only when their values are equal. The
// default applies only when neither is given.
std::optional<std::string> datenordner(const std::optional<std::string>& neu, const std::optional<std::string>& alt,
                                       const std::string& vorgabe) {
  if (neu && alt && *neu != *alt) return std::nullopt;
  if (!neu && !alt) return vorgabe;
  const std::string& wahl = neu ? *neu : *alt;
  // "1" is what a switch without a value reads as, so a bare --datenordner is refused instead of
  // being taken for a folder called "1".
  if (wahl.empty() || wahl == "1") return std::nullopt;
  return wahl;
}

std::variant<Einstellung, Nutzungsfehler> einstellung(const TrelvaniDraht::Schalter& schalter,
                                                      const std::vector<std::string>& argumente,
                                                      const Produktstart& produkt,
                                                      const TrelvaniWindowsRegeln::Rechnername::Meldename& gelesen,
                                                      const std::string& vorgabeOrdner) {
  const auto fehler = [](std::string text) { return Nutzungsfehler{std::move(text)}; };
  const auto ordner = datenordner(schalter.text("datenordner"), schalter.text("daten"), vorgabeOrdner);
  if (!ordner) return fehler("--datenordner: erwartet wird ein Ordner (und nicht zugleich ein anderer über --daten)");

  Einstellung e(schalter.text("name").value_or(gelesen.name), *ordner);
  e.namensquelle = schalter.gegeben("name") ? "schalter" : TrelvaniWindowsRegeln::Rechnername::text(gelesen.quelle);
  // Presets are applied before the switches are read, so that a later --eingabe or
  // --update-pruefung can override them.
  if (produkt.eingabeSystem) e.eingabe = Eingabeweg::system;
  if (produkt.aktualisierung) e.aktualisierung = true;

  // Pairs each switch with the field it fills; a port whose switch is absent keeps the value the
  // Einstellung was built with.
  for (const auto& [name, ziel] : {std::pair<const char*, std::uint16_t*>{"tcp-port", &e.tcpPort},
                                   std::pair<const char*, std::uint16_t*>{"udp-port", &e.udpPort}}) {
    if (auto wert = schalter.text(name)) {
      const auto port = TrelvaniDraht::Schalter::port(wert, false);
      if (!port) return fehler("--" + std::string(name) + "=" + *wert + ": erwartet wird eine ganze Zahl von 1 bis 65535");
      *ziel = *port;
    }
  }

  e.kopplungOffen = schalter.an("kopplung-offen");
  e.sperreAlsFreiAnnehmen = schalter.an("sperre-als-frei-annehmen");
  if (auto wert = schalter.text("koppeln")) {
    if (e.kopplungOffen) return fehler("--koppeln und --kopplung-offen zugleich: eins von beiden");
    // "--koppeln" and "--koppeln=1" both read as "1", so the raw arguments decide: the first gives
    // 600 seconds, the second is one second and fails the lower limit of 30.
    const bool ohneWert =
        *wert == "1" && std::find(argumente.begin(), argumente.end(), "--koppeln=1") == argumente.end();
    const auto frist = koppelfrist(*wert, ohneWert);
    if (!frist) return fehler("--koppeln=" + *wert + ": erwartet wird eine ganze Zahl von 30 bis 3600 (Sekunden)");
    e.kopplungBeimStart = frist;
  }

  e.befehlsPfad = schalter.text("befehle");
  e.spiegeln = schalter.an("spiegeln");
  e.zahlencodeInsProtokoll = schalter.an("zahlencode-ins-protokoll");

  if (auto wert = schalter.text("eingabe")) {
    const auto weg = eingabe(*wert);
    if (!weg) return fehler("--eingabe=" + *wert + ": erwartet wird system oder log");
    e.eingabe = *weg;
  }
  if (auto wert = schalter.text("kommando")) {
    const auto ziel = kommando(*wert);
    if (!ziel) return fehler("--kommando=" + *wert + ": erwartet wird strg oder win");
    e.kommando = *ziel;
  }
  if (auto wert = schalter.text("bildschirm")) {
    // eingabe has its final value here, whether from a preset or a switch, so a preset of system
    // input refuses --bildschirm as well.
    if (e.eingabe != Eingabeweg::protokoll) {
      return fehler("--bildschirm gilt nicht mit --eingabe=system: dort wird die Größe gelesen");
    }
    const auto groesse = Bildschirmangabe::lies(*wert);
    if (!groesse) return fehler("--bildschirm=" + *wert + ": erwartet wird <breite>x<höhe>, je 1 bis 32768");
    e.bildschirm = *groesse;
  }

  e.zeigerbeleg = schalter.an("zeigerbeleg");
  e.zwischenablage = schalter.an("zwischenablage");
  if (e.zeigerbeleg && e.eingabe != Eingabeweg::system) return fehler("--zeigerbeleg gilt nur mit --eingabe=system");

  // The product preset fixes the choice, so the measuring switch cannot go with it. Otherwise the
  // choice is parsed first and then checked together with that switch, as pruefe needs both.
  if (produkt.werbungEcht) {
    e.werbung = Werbewahl::echt(true);
    if (schalter.an(Werbewahl::messNamen)) return fehler("--werbung-mess-namen-an-kern gilt nur mit --werbung=mess");
  } else {
    auto wahl = Werbewahl::lies(schalter.text(Werbewahl::schalter), schalter.an(Werbewahl::bestaetigung));
    if (auto* f = std::get_if<Werbewahl::Fehler>(&wahl)) return fehler(f->description());
    e.werbung = std::get<Werbewahl>(wahl);
    e.werbungMessNamenAnKern = schalter.an(Werbewahl::messNamen);
    if (auto f = e.werbung.pruefe(e.werbungMessNamenAnKern)) return fehler(f->description());
  }

  if (schalter.an(TrelvaniWindowsOberflaeche::Autostart::schaltername) && schalter.an("fenster")) {
    return fehler("--autostart und --fenster schließen sich aus");
  }
  e.produkt = schalter.an(Produktstart::schaltername);

  // Must be settled before the checks below: with the preset on, --fenster and --sprache are valid
  // even without --oberflaeche.
  e.oberflaeche = produkt.oberflaeche || schalter.an("oberflaeche");
  e.fensterBeimStart = produkt.fenster == Produktstart::Fensterwahl::immer;
  e.fensterWennUngekoppelt = produkt.fenster == Produktstart::Fensterwahl::wennUngekoppelt;
  if (!e.oberflaeche && (schalter.an("fenster") || schalter.gegeben("sprache"))) {
    return fehler("--fenster und --sprache gelten nur mit --oberflaeche");
  }
  if (auto wert = schalter.text("sprache")) {
    if (*wert == "de") {
      e.sprache = TrelvaniWindowsOberflaeche::Sprache::de;
    } else if (*wert == "en") {
      e.sprache = TrelvaniWindowsOberflaeche::Sprache::en;
    } else {
      return fehler("--sprache=" + *wert + ": erwartet wird de oder en");
    }
  }

  // Runs after the switches and asks gegeben, because the field's value cannot show whether it was
  // set or is a default. With --kommando=win and strg saved, kommando stays windowsTaste while
  // fensterdatei still holds strg.
  if (e.oberflaeche) {
    const auto geladen = Fensterdatei::lade(e.datenOrdner);
    if (const auto& gespeichert = geladen.werte) {
      // A given switch wins either way; the file keeps its choice for the next start.
      if (!schalter.gegeben("zwischenablage")) e.zwischenablage = gespeichert->zwischenablage;
      if (!schalter.gegeben("kommando")) e.kommando = gespeichert->kommando;
      e.fensterdatei = *gespeichert;
    }
    // An unreadable file does not stop the start; it is only noted here, and without loaded values
    // the settings made so far stand.
    e.fensterdateiUnlesbar = geladen.unlesbar;
  }

  // Comes after the product preset, so "aus" switches off an update check the preset had turned
  // on; without the switch the earlier value stays.
  if (auto wert = schalter.text("update-pruefung")) {
    const auto an = updatePruefung(*wert);
    if (!an) return fehler("--update-pruefung=" + *wert + ": erwartet wird an oder aus");
    e.aktualisierung = *an;
  }
  if (auto wert = schalter.text("update-feed")) {
    const auto feed = updateFeed(*wert);
    if (!feed) return fehler("--update-feed=" + *wert + ": erwartet wird eine https-Adresse");
    e.aktualisierungFeed = *feed;
  }
  return e;
}

}  // namespace TrelvaniWindowsNetz::Startangaben
