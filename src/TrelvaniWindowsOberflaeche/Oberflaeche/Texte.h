#pragma once
// The user interface's texts, in German and English. "&" marks the access
// key of a control or menu entry, "&&" stands for a literal ampersand, and a
// text holds at most one "%@" placeholder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TrelvaniLeitung/Vertrauen/Ungesichert.h"
#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungszustand.h"
#include "TrelvaniWindowsRegeln/Desktop/Desktopwaechter.h"

namespace TrelvaniWindowsOberflaeche {

enum class Sprache { de, en };

// "de" or "en".
std::string text(Sprache sprache);
// A locale name lower-cased beginning with "de" is German; anything else,
// and no name, English.
Sprache spracheAus(const std::optional<std::string>& kennung);

enum class Textschluessel {
  fenstertitel,
  statusWartet,
  statusVerbunden,
  statusGesteuert,
  hostKeiner,
  hostName,
  eigenerName,
  annahmeOffen,
  annahmeOffenBis,
  annahmeGesperrt,
  annahmeUnklar,
  gekoppeltMit,
  ungesichertSchreibfehler,
  ungesichertUnlesbar,
  ungesichertNeuer,
  gekoppeltUngesichert,
  entferntUngesichert,
  entferntNachNeustart,
  ablageIdentitaetErsetzt,
  ablageVertrauenBeiseite,
  ablageVertrauenGesperrt,
  ablageOrdnerOffen,
  ablageEinstellungenBeiseite,
  gekoppelteGruppe,
  gekoppelteKeine,
  entfernen,
  entfernenWirklich,
  hinweisGesperrt,
  hinweisSichererDesktop,
  hinweisBildschirmschoner,
  hinweisFremderDesktop,
  hinweisErhoeht,
  kopplungGruppe,
  kopplungFrage,
  kopplungStimmt,
  kopplungAbbrechen,
  einstellungenGruppe,
  autostart,
  autostartFremd,
  autostartUnlesbar,
  autostartFestAn,
  autostartFestAus,
  zwischenablage,
  zwischenablageSpaeter,
  kommandoGruppe,
  kommandoStrg,
  kommandoWindows,
  menueEinrichtung,
  menueBeenden,
  aktualisierungVerfuegbar,
  aktualisierungLaden,
  menueAktualisierung,
  andereSitzungTitel,
  andereSitzung,
  kurzinfoWartet,
  kurzinfoVerbunden,
  kurzinfoGesteuert,
};

// Every key in declaration order.
const std::vector<Textschluessel>& alleTextschluessel();
// The key's own name, e.g. "kopplungFrage".
std::string name(Textschluessel schluessel);
// The key of that name, or nothing.
std::optional<Textschluessel> textschluessel(std::string_view name);

struct Texte {
  struct Eintrag {
    std::string de;
    std::string en;
  };

  Sprache sprache;

  std::string text(Textschluessel schluessel) const;
  // The text with `wert` put in for "%@": control, format and separator
  // characters of the value left out, and "&" doubled so that it shows
  // literally in a control.
  std::string text(Textschluessel schluessel, std::string_view wert) const;
  // After a pairing or a removal that was not saved: why it holds only until
  // the client ends.
  std::string ungesichert(TrelvaniLeitung::Ungesichert grund) const;
  // The shield note for a reason.
  std::string hinweis(TrelvaniWindowsRegeln::Abschirmgrund grund) const;
  // The note on what the start found in the data folder.
  std::string hinweis(Ablagehinweis hinweis) const;

  // Marked text as plain text: "&&" gives "&", a lone "&" is dropped.
  static std::string schlicht(std::string_view text);
  // Any text so that it shows literally in a control: every "&" doubled.
  static std::string ohneZugriffstaste(std::string_view text);
  // The marked access character, lower-cased; nothing without a marker.
  static std::optional<std::string> zugriffstaste(std::string_view text);
};

}  // namespace TrelvaniWindowsOberflaeche
