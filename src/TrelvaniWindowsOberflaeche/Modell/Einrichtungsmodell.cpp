#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungsmodell.h"

#include <algorithm>

#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsOberflaeche {
namespace {

using A = Einrichtungsauftrag;
using E = Einrichtungseingriff::Fall;
using T = Textschluessel;
using TrelvaniWindowsRegeln::KommandoZiel;

std::size_t utf16Einheiten(std::string_view text) {
  std::size_t n = 0;
  for (char32_t c : Trelvani::Text::scalars(text)) n += c > 0xFFFF ? 2 : 1;
  return n;
}

// The user-perceived characters of a text, in order, found in one walk.
std::vector<std::string_view> zeichen(std::string_view text) { return Trelvani::Text::characters(text); }

}  // namespace

std::string text(Autostartlage lage) {
  switch (lage) {
    case Autostartlage::an: return "an";
    case Autostartlage::aus: return "aus";
    case Autostartlage::fremd: return "fremd";
    case Autostartlage::unlesbar: return "unlesbar";
  }
  return "unlesbar";
}

void Einrichtungsmodell::setze(const std::function<void(Einrichtungszustand&)>& aenderung) {
  const auto frage = zustand.kopplung;
  if (aenderung) aenderung(zustand);
  zustand.kopplung = frage;
  if (gewaehlterRechner &&
      std::none_of(zustand.gekoppelte.begin(), zustand.gekoppelte.end(),
                   [&](const GekoppelterRechner& r) { return r.schluessel == *gewaehlterRechner; })) {
    gewaehlterRechner.reset();
    entfernenBestaetigen = false;
  }
}

Einrichtungsmodell::Auftraege Einrichtungsmodell::setze(std::optional<Fensterfrage> kopplung, double jetzt) {
  const auto vorher = zustand.kopplung;
  zustand.kopplung = kopplung;
  if (!kopplung) {
    frageSeit.reset();
    return {};
  }
  if (vorher && *vorher == *kopplung) return {};
  frageSeit = jetzt;
  bool annahme = false;
  if (!fensterSichtbar || minimiert) {
    fensterSichtbar = true;
    minimiert = false;
    annahme = true;
  }
  Auftraege auftraege{A::zeigeFenster(false)};
  if (annahme) auftraege.push_back(A::setzeAnnahme(true));
  return auftraege;
}

Einrichtungsauftrag Einrichtungsmodell::nimmFrage(Kopplungsentscheid entscheid) {
  auto frage = *zustand.kopplung;
  zustand.kopplung.reset();
  frageSeit.reset();
  return A::beantworteKopplung(entscheid, std::move(frage));
}

Einrichtungsmodell::Auftraege Einrichtungsmodell::eingriff(const Einrichtungseingriff& e, double jetzt) {
  switch (e.fall) {
    case E::kommandoGewaehlt:
      if (e.kommando == zustand.kommando) return {};
      return {A::setzeKommando(e.kommando)};
    case E::rechnerGewaehlt: {
      const auto n = static_cast<std::int64_t>(zustand.gekoppelte.size());
      if (!e.index || *e.index < 0 || *e.index >= n) {
        gewaehlterRechner.reset();
        entfernenBestaetigen = false;
        return {};
      }
      const auto& schluessel = zustand.gekoppelte[static_cast<std::size_t>(*e.index)].schluessel;
      if (gewaehlterRechner != schluessel) entfernenBestaetigen = false;
      gewaehlterRechner = schluessel;
      return {};
    }
    case E::autostartGeklickt:
      if (zustand.autostartFest) return {};
      switch (zustand.autostart) {
        case Autostartlage::an: return {A::setzeAutostart(false)};
        case Autostartlage::aus:
        case Autostartlage::fremd: return {A::setzeAutostart(true)};
        case Autostartlage::unlesbar: return {};
      }
      return {};
    case E::zwischenablageGeklickt: return {A::setzeZwischenablage(!zustand.zwischenablage)};
    case E::kopplungStimmt:
      // A NaN difference compares false, so it counts as too early as well.
      if (!frageSeit || !zustand.kopplung || !(jetzt - *frageSeit >= bedenkzeit)) return {};
      return {nimmFrage(Kopplungsentscheid::bestaetigt)};
    case E::kopplungAbbrechen:
      if (!zustand.kopplung) return {};
      return {nimmFrage(Kopplungsentscheid::abgebrochen)};
    case E::fensterSchliessen: {
      if (!fensterSichtbar) return {};
      fensterSichtbar = false;
      minimiert = false;
      entfernenBestaetigen = false;
      Auftraege auftraege;
      if (zustand.kopplung) auftraege.push_back(nimmFrage(Kopplungsentscheid::abgebrochen));
      auftraege.push_back(A::versteckeFenster());
      auftraege.push_back(A::setzeAnnahme(false));
      return auftraege;
    }
    case E::fensterMinimiert: {
      if (!fensterSichtbar || minimiert) return {};
      minimiert = true;
      entfernenBestaetigen = false;
      Auftraege auftraege;
      if (zustand.kopplung) auftraege.push_back(nimmFrage(Kopplungsentscheid::abgebrochen));
      auftraege.push_back(A::setzeAnnahme(false));
      return auftraege;
    }
    case E::fensterWiederhergestellt:
      if (!fensterSichtbar || !minimiert) return {};
      minimiert = false;
      zustand.zuletztGekoppelt.reset();
      zustand.zuletztUngesichert.reset();
      zustand.zuletztEntfernt.reset();
      return {A::setzeAnnahme(true)};
    case E::entfernenGeklickt:
      if (!gewaehlterRechner) return {};
      if (!entfernenBestaetigen) {
        entfernenBestaetigen = true;
        return {};
      } else {
        auto schluessel = *gewaehlterRechner;
        gewaehlterRechner.reset();
        entfernenBestaetigen = false;
        return {A::entkopple(std::move(schluessel))};
      }
    case E::einrichtungOeffnen:
      if (!fensterSichtbar || minimiert) {
        fensterSichtbar = true;
        minimiert = false;
        zustand.zuletztGekoppelt.reset();
        zustand.zuletztUngesichert.reset();
        zustand.zuletztEntfernt.reset();
      }
      return {A::zeigeFenster(true), A::setzeAnnahme(true)};
    case E::ladenGeklickt:
      if (!zustand.neueVersion) return {};
      return {A::oeffneAdresse(zustand.neueVersion->adresse)};
    case E::beenden: {
      Auftraege auftraege;
      if (zustand.kopplung) auftraege.push_back(nimmFrage(Kopplungsentscheid::abgebrochen));
      auftraege.push_back(A::setzeAnnahme(false));
      auftraege.push_back(A::beende());
      return auftraege;
    }
  }
  return {};
}

Einrichtungsfokus Einrichtungsmodell::fokusBeimAktivieren() const {
  return zustand.kopplung ? Einrichtungsfokus::keiner : Einrichtungsfokus::bedienelement;
}

Einrichtungsansicht Einrichtungsmodell::ansicht(const Texte& t) const {
  const auto& z = zustand;
  Einrichtungsansicht a;
  a.titel = t.text(T::fenstertitel);
  switch (z.verbindung.fall) {
    case Verbindungslage::Fall::wartet: a.status = t.text(T::statusWartet); break;
    case Verbindungslage::Fall::verbunden: a.status = t.text(T::statusVerbunden); break;
    case Verbindungslage::Fall::gesteuert: a.status = t.text(T::statusGesteuert); break;
  }
  const auto host = z.verbindung.host();
  a.host = host ? t.text(T::hostName, *host) : t.text(T::hostKeiner);
  a.eigenerName = t.text(T::eigenerName, z.rechnername);
  if (z.abschirmung) {
    a.hinweis = t.hinweis(*z.abschirmung);
  } else if (!z.ablagehinweise.empty()) {
    a.hinweis = t.hinweis(*std::min_element(z.ablagehinweise.begin(), z.ablagehinweise.end()));
  }
  if (z.neueVersion) a.aktualisierung = t.text(T::aktualisierungVerfuegbar, z.neueVersion->version);
  a.laden = t.text(T::aktualisierungLaden);
  if (z.zuletztEntfernt) {
    a.annahme = t.text(T::entferntUngesichert, z.zuletztEntfernt->name) + " " +
                t.ungesichert(z.zuletztEntfernt->grund) + " " + t.text(T::entferntNachNeustart);
  } else if (z.zuletztGekoppelt && z.zuletztUngesichert) {
    a.annahme = t.text(T::gekoppeltUngesichert, *z.zuletztGekoppelt) + " " + t.ungesichert(*z.zuletztUngesichert);
  } else if (z.zuletztGekoppelt) {
    a.annahme = t.text(T::gekoppeltMit, *z.zuletztGekoppelt);
  } else {
    switch (z.annahme.fall) {
      case Annahmelage::Fall::offen:
        a.annahme = z.annahme.bis ? t.text(T::annahmeOffenBis, *z.annahme.bis) : t.text(T::annahmeOffen);
        break;
      case Annahmelage::Fall::zu: break;
      case Annahmelage::Fall::gesperrt: a.annahme = t.text(T::annahmeGesperrt); break;
      case Annahmelage::Fall::unklar: a.annahme = t.text(T::annahmeUnklar); break;
    }
  }
  a.kopplungSichtbar = z.kopplung.has_value();
  a.kopplungGruppe = t.text(T::kopplungGruppe);
  a.kopplungFrage = z.kopplung ? t.text(T::kopplungFrage, z.kopplung->host) : std::string();
  a.kopplungZahl = z.kopplung ? gruppiert(z.kopplung->zahl) : std::string();
  a.stimmt = t.text(T::kopplungStimmt);
  a.abbrechen = t.text(T::kopplungAbbrechen);
  a.einstellungenGruppe = t.text(T::einstellungenGruppe);
  a.autostart = t.text(T::autostart);
  a.autostartAn = z.autostart == Autostartlage::an;
  a.autostartBedienbar = !z.autostartFest && z.autostart != Autostartlage::unlesbar;
  if (z.autostart == Autostartlage::unlesbar) a.autostartHinweis = t.text(T::autostartUnlesbar);
  if (z.autostart == Autostartlage::fremd) a.autostartHinweis = t.text(T::autostartFremd);
  if (z.autostartFest && z.autostart == Autostartlage::an) a.autostartHinweis = t.text(T::autostartFestAn);
  if (z.autostartFest && z.autostart == Autostartlage::aus) a.autostartHinweis = t.text(T::autostartFestAus);
  a.zwischenablage = t.text(T::zwischenablage);
  a.zwischenablageAn = z.zwischenablage;
  if (z.zwischenablage && z.zwischenablageWartet) a.zwischenablageHinweis = t.text(T::zwischenablageSpaeter);
  a.kommandoGruppe = t.text(T::kommandoGruppe);
  a.kommandoStrg = t.text(T::kommandoStrg);
  a.kommandoWindows = t.text(T::kommandoWindows);
  a.kommando = z.kommando;
  a.gekoppelteGruppe = t.text(T::gekoppelteGruppe);
  for (std::size_t i = 0; i < z.gekoppelte.size(); ++i) {
    const auto& r = z.gekoppelte[i];
    a.gekoppelte.push_back(Trelvani::Text::withoutControlOrFormat(r.name) + "  (" + r.schluessel + ")");
    if (!a.gewaehlt && gewaehlterRechner == r.schluessel) a.gewaehlt = static_cast<std::int64_t>(i);
  }
  a.gekoppelteKeine = t.text(T::gekoppelteKeine);
  a.entfernen = entfernenBestaetigen ? t.text(T::entfernenWirklich) : t.text(T::entfernen);
  a.entfernenBedienbar = gewaehlterRechner.has_value();
  return a;
}

Infobereichansicht Einrichtungsmodell::infobereich(const Texte& t) const {
  const auto fenster = ansicht(t);
  Infobereichansicht i;
  std::string kurz;
  switch (zustand.verbindung.fall) {
    case Verbindungslage::Fall::wartet: kurz = t.text(T::kurzinfoWartet); break;
    case Verbindungslage::Fall::verbunden: kurz = t.text(T::kurzinfoVerbunden, zustand.verbindung.name); break;
    case Verbindungslage::Fall::gesteuert: kurz = t.text(T::kurzinfoGesteuert, zustand.verbindung.name); break;
  }
  i.kurzinfo = gekuerzt(Texte::schlicht(kurz), 127);
  i.status = fenster.status;
  i.einrichtung = t.text(T::menueEinrichtung);
  if (zustand.neueVersion) i.aktualisierung = t.text(T::menueAktualisierung, zustand.neueVersion->version);
  i.beenden = t.text(T::menueBeenden);
  return i;
}

std::string Einrichtungsmodell::gruppiert(const std::string& zahl) {
  const auto teile = zeichen(zahl);
  std::string aus;
  for (std::size_t i = 0; i < teile.size(); ++i) {
    if (i >= 1 && (teile.size() - i) % 3 == 0) aus += ' ';
    aus += teile[i];
  }
  return aus;
}

std::string Einrichtungsmodell::gekuerzt(const std::string& text, std::size_t einheiten) {
  if (utf16Einheiten(text) <= einheiten) return text;
  std::string aus;
  std::size_t belegt = 0;
  for (const auto z : zeichen(text)) {
    const auto n = utf16Einheiten(z);
    if (belegt + n + 1 > einheiten) break;
    aus += z;
    belegt += n;
  }
  if (einheiten >= 1) aus += "…";
  return aus;
}

}  // namespace TrelvaniWindowsOberflaeche
