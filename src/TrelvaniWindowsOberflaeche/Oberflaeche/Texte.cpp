/*
 * Holds the interface's German and English wording in one constant table and hands it out by key.
 * Lookups by key for display go through a map built from the table on first use, while conversions
 * between keys and their names scan the table itself. The functions for reasons and notes pick a
 * key and then use the same lookup. A value put into a text is first cleaned and has its
 * ampersands doubled, so that it cannot act as an access key. The rest handles the "&" marks:
 * removing them, doubling them or reading the marked letter.
 */
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Texte.h"

#include <array>
#include <cctype>
#include <map>
#include <mutex>

#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"

namespace TrelvaniWindowsOberflaeche {
namespace {

using S = Textschluessel;

// One row per key. The pointers refer to string literals, so nothing here owns memory. The length
// given for the table below has to match its rows: a larger number would leave trailing rows with
// null pointers, and tabelle() builds strings from every row.
struct Zeile {
  S schluessel;
  const char* name;
  const char* de;
  const char* en;
};

// clang-format off
const std::array<Zeile, 57> zeilen = {{
    {S::fenstertitel, "fenstertitel", "Trelvani – Einrichtung", "Trelvani – Setup"},
    {S::statusWartet, "statusWartet", "Wartet auf den steuernden Mac.", "Waiting for the controlling Mac."},
    {S::statusVerbunden, "statusVerbunden", "Verbunden.", "Connected."},
    {S::statusGesteuert, "statusGesteuert", "Wird gerade gesteuert.", "Being controlled right now."},
    {S::hostKeiner, "hostKeiner", "Steuernder Mac: keiner", "Controlling Mac: none"},
    {S::hostName, "hostName", "Steuernder Mac: %@", "Controlling Mac: %@"},
    {S::eigenerName, "eigenerName", "Dieser Rechner: %@", "This computer: %@"},
    {S::annahmeOffen, "annahmeOffen",
     "Bereit zum Koppeln: am Mac „Einrichtung“ öffnen und diesen Rechner koppeln.",
     "Ready to pair: open “Setup” on the Mac and pair this computer."},
    {S::annahmeOffenBis, "annahmeOffenBis",
     "Bereit zum Koppeln bis %@: am Mac „Einrichtung“ öffnen und diesen Rechner koppeln.",
     "Ready to pair until %@: open “Setup” on the Mac and pair this computer."},
    {S::annahmeGesperrt, "annahmeGesperrt", "Koppeln geht nur bei entsperrtem Bildschirm.", "Pairing needs an unlocked screen."},
    {S::annahmeUnklar, "annahmeUnklar", "Koppeln ist gerade nicht möglich.", "Pairing is not possible right now."},
    {S::gekoppeltMit, "gekoppeltMit", "Gekoppelt mit „%@“.", "Paired with “%@”."},
    {S::ungesichertSchreibfehler, "ungesichertSchreibfehler",
     "Das gilt nur, bis Trelvani endet: die Liste der gekoppelten Macs ließ sich nicht speichern.",
     "This holds only until Trelvani quits: the list of paired Macs could not be saved."},
    {S::ungesichertUnlesbar, "ungesichertUnlesbar",
     "Das gilt nur, bis Trelvani endet: die gespeicherte Liste der gekoppelten Macs ist unlesbar und wird nicht "
     "überschrieben.",
     "This holds only until Trelvani quits: the stored list of paired Macs is unreadable and is not overwritten."},
    {S::ungesichertNeuer, "ungesichertNeuer",
     "Das gilt nur, bis Trelvani endet: die Liste der gekoppelten Macs stammt von einer neueren Version und wird "
     "nicht überschrieben.",
     "This holds only until Trelvani quits: the list of paired Macs comes from a newer version and is not "
     "overwritten."},
    // A pairing or a removal that holds only until the client ends; the reason
    // (one of the three above) follows.
    {S::gekoppeltUngesichert, "gekoppeltUngesichert", "Nicht gespeichert: gekoppelt mit „%@“.",
     "Not saved: paired with “%@”."},
    {S::entferntUngesichert, "entferntUngesichert", "Nicht gespeichert: „%@“ ist entfernt.",
     "Not saved: “%@” is removed."},
    {S::entferntNachNeustart, "entferntNachNeustart", "Nach einem Neustart ist dieser Mac wieder gekoppelt.",
     "After a restart this Mac is paired again."},
    {S::ablageIdentitaetErsetzt, "ablageIdentitaetErsetzt",
     "Die Identität dieses Rechners ließ sich nicht mehr öffnen und wurde neu angelegt: gekoppelte Macs müssen neu "
     "gekoppelt werden.",
     "This computer’s identity could no longer be opened and was created anew: paired Macs must be paired again."},
    {S::ablageVertrauenBeiseite, "ablageVertrauenBeiseite",
     "Die Liste der gekoppelten Macs war unlesbar und liegt beiseite: gekoppelte Macs müssen neu gekoppelt werden.",
     "The list of paired Macs was unreadable and was set aside: paired Macs must be paired again."},
    {S::ablageVertrauenGesperrt, "ablageVertrauenGesperrt",
     "Die Liste der gekoppelten Macs ist unlesbar: kein Mac gilt als gekoppelt, neue Kopplungen gelten nur bis "
     "Trelvani endet.",
     "The list of paired Macs is unreadable: no Mac counts as paired, and new pairings last only until Trelvani "
     "quits."},
    {S::ablageOrdnerOffen, "ablageOrdnerOffen",
     "Der Datenordner von Trelvani ist für andere Konten offen: sie könnten bestimmen, welche Macs gekoppelt sind.",
     "Trelvani’s data folder is open to other accounts: they could decide which Macs are paired."},
    {S::ablageEinstellungenBeiseite, "ablageEinstellungenBeiseite",
     "Die gespeicherten Einstellungen waren unlesbar: es gelten die Vorgaben.",
     "The saved settings were unreadable: the defaults apply."},
    {S::gekoppelteGruppe, "gekoppelteGruppe", "Gekoppelte Macs", "Paired Macs"},
    {S::gekoppelteKeine, "gekoppelteKeine", "Noch kein Mac gekoppelt.", "No Mac paired yet."},
    {S::entfernen, "entfernen", "&Entfernen", "&Remove"},
    {S::entfernenWirklich, "entfernenWirklich", "Wirklich &entfernen?", "Really &remove?"},
    {S::hinweisGesperrt, "hinweisGesperrt",
     "Dieser Rechner ist gesperrt. Der Mac kann ihn erst nach dem Entsperren steuern.",
     "This computer is locked. The Mac can control it once it is unlocked."},
    {S::hinweisSichererDesktop, "hinweisSichererDesktop",
     "Windows zeigt gerade eine Sicherheitsabfrage. Sie lässt sich nur an diesem Rechner beantworten.",
     "Windows is showing a security prompt. It can only be answered on this computer."},
    {S::hinweisBildschirmschoner, "hinweisBildschirmschoner",
     "Der Bildschirmschoner läuft. Der Mac kann diesen Rechner erst danach steuern.",
     "The screen saver is running. The Mac can control this computer afterwards."},
    {S::hinweisFremderDesktop, "hinweisFremderDesktop",
     "Windows zeigt gerade einen anderen Desktop. Der Mac kann ihn nicht steuern.",
     "Windows is showing a different desktop. The Mac cannot control it."},
    {S::hinweisErhoeht, "hinweisErhoeht",
     "Vorn steht ein Fenster mit Administratorrechten. Tasten und Klicks des Macs kommen dort nicht an.",
     "A window with administrator rights is in front. Keys and clicks from the Mac do not reach it."},
    {S::kopplungGruppe, "kopplungGruppe", "Koppeln", "Pairing"},
    {S::kopplungFrage, "kopplungFrage", "„%@“ möchte diesen Rechner steuern. Zeigt der Mac dieselbe Zahl?",
     "“%@” wants to control this computer. Does the Mac show the same number?"},
    {S::kopplungStimmt, "kopplungStimmt", "Stimmt", "Matches"},
    {S::kopplungAbbrechen, "kopplungAbbrechen", "A&bbrechen", "&Cancel"},
    {S::einstellungenGruppe, "einstellungenGruppe", "Einstellungen", "Settings"},
    {S::autostart, "autostart", "Beim &Anmelden starten", "&Start at sign-in"},
    {S::autostartFremd, "autostartFremd",
     "Für den Start beim Anmelden ist eine andere Kopie von Trelvani eingetragen.",
     "A different copy of Trelvani is registered to start at sign-in."},
    {S::autostartUnlesbar, "autostartUnlesbar", "Der Start beim Anmelden lässt sich nicht lesen.",
     "Start at sign-in cannot be read."},
    {S::autostartFestAn, "autostartFestAn",
     "Startet bei jeder Anmeldung an diesem PC, eingerichtet bei der Installation.",
     "Starts at every sign-in on this PC, set up during installation."},
    {S::autostartFestAus, "autostartFestAus", "Bei der Installation ohne Start beim Anmelden eingerichtet.",
     "Installed without start at sign-in."},
    {S::zwischenablage, "zwischenablage", "&Zwischenablage mit dem Mac teilen (nur Text)",
     "Share c&lipboard with the Mac (text only)"},
    {S::zwischenablageSpaeter, "zwischenablageSpaeter", "Gilt ab der nächsten Verbindung mit dem Mac.",
     "Takes effect with the next connection to the Mac."},
    {S::kommandoGruppe, "kommandoGruppe", "Die Taste ⌘ des Macs wirkt hier als", "The Mac’s ⌘ key acts here as"},
    {S::kommandoStrg, "kommandoStrg", "S&trg", "C&trl"},
    {S::kommandoWindows, "kommandoWindows", "&Windows-Taste", "&Windows key"},
    {S::menueEinrichtung, "menueEinrichtung", "&Einrichtung…", "&Setup…"},
    {S::menueBeenden, "menueBeenden", "&Beenden", "&Quit"},
    {S::aktualisierungVerfuegbar, "aktualisierungVerfuegbar", "Neue Version %@ verfügbar.", "New version %@ available."},
    {S::aktualisierungLaden, "aktualisierungLaden", "&Herunterladen…", "&Download…"},
    {S::menueAktualisierung, "menueAktualisierung", "&Neue Version %@ laden…", "Get &new version %@…"},
    {S::andereSitzungTitel, "andereSitzungTitel", "Trelvani", "Trelvani"},
    {S::andereSitzung, "andereSitzung",
     "Trelvani läuft auf diesem PC schon unter einem anderen Konto. Der Mac kann immer nur ein Konto zugleich "
     "steuern: dort ist er gerade verbunden.",
     "Trelvani is already running under another account on this PC. The Mac can control only one account at a "
     "time, and it is connected there."},
    {S::kurzinfoWartet, "kurzinfoWartet", "Trelvani – wartet auf den Mac", "Trelvani – waiting for the Mac"},
    {S::kurzinfoVerbunden, "kurzinfoVerbunden", "Trelvani – verbunden mit %@", "Trelvani – connected to %@"},
    {S::kurzinfoGesteuert, "kurzinfoGesteuert", "Trelvani – gesteuert von %@", "Trelvani – controlled by %@"},
}};
// clang-format on

const std::map<Textschluessel, Texte::Eintrag>& tabelle() {
  // The first caller builds the map, and callers arriving at the same time wait for it in
  // call_once. The map is not deleted anywhere, so the returned reference also holds for a thread
  // that still asks for texts while the process shuts down.
  static std::once_flag einmal;
  static std::map<Textschluessel, Texte::Eintrag>* t = nullptr;
  std::call_once(einmal, [] {
    t = new std::map<Textschluessel, Texte::Eintrag>;
    // emplace() keeps the first entry for a key, so a second row with the same key would have no
    // effect here.
    for (const auto& z : zeilen) t->emplace(z.schluessel, Texte::Eintrag{z.de, z.en});
  });
  return *t;
}

// Works on its own copy of the text and continues the search behind each inserted piece. Without
// that step, replacing "&" by "&&" would find its own output and not end: "A&B" becomes "A&&B" and
// the search goes on at index 3, the "B". `was` must not be empty, because an empty string is
// found at every position.
std::string ersetzeAlle(std::string text, std::string_view was, std::string_view durch) {
  for (std::size_t pos = text.find(was); pos != std::string::npos; pos = text.find(was, pos + durch.size())) {
    text.replace(pos, was.size(), durch);
  }
  return text;
}

}  // namespace

std::string text(Sprache sprache) { return sprache == Sprache::de ? "de" : "en"; }

Sprache spracheAus(const std::optional<std::string>& kennung) {
  // Only the first two characters count, so "de", "DE" and "de-AT" all give German. A missing name
  // or one of a single character is settled here, before the characters are read.
  if (!kennung || kennung->size() < 2) return Sprache::en;
  // tolower() is undefined for negative values, and a plain char can be negative for bytes outside
  // ASCII, hence the cast first.
  const char a = static_cast<char>(std::tolower(static_cast<unsigned char>((*kennung)[0])));
  const char b = static_cast<char>(std::tolower(static_cast<unsigned char>((*kennung)[1])));
  return a == 'd' && b == 'e' ? Sprache::de : Sprache::en;
}

// Built once from the table's rows and returned by reference. The order is that of the rows, so it
// agrees with the enum only as long as a new row is put at the same place as its key.
const std::vector<Textschluessel>& alleTextschluessel() {
  static const std::vector<Textschluessel> alle = [] {
    std::vector<Textschluessel> v;
    for (const auto& z : zeilen) v.push_back(z.schluessel);
    return v;
  }();
  return alle;
}

// Scans the table instead of using the map; a key without a row gives an empty string.
std::string name(Textschluessel schluessel) {
  for (const auto& z : zeilen) {
    if (z.schluessel == schluessel) return z.name;
  }
  return {};
}

// The reverse of name(): an exact comparison, so upper and lower case matter, and an unknown name
// gives nullopt rather than a default key.
std::optional<Textschluessel> textschluessel(std::string_view name) {
  for (const auto& z : zeilen) {
    if (name == z.name) return z.schluessel;
  }
  return std::nullopt;
}

// Returns the raw entry, with its "&" marks and its "%@" still in it. A caller that shows it
// outside a control or menu passes it through schlicht(), and one with a value uses the overload
// below. A key without a row ends as an empty string, since name() reads the same rows.
std::string Texte::text(Textschluessel schluessel) const {
  const auto& t = tabelle();
  const auto it = t.find(schluessel);
  if (it == t.end()) return name(schluessel);
  return sprache == Sprache::en ? it->second.en : it->second.de;
}

// Only the value has its "&" doubled; the text keeps its own access key mark. With gekoppeltMit in
// English and the value "A&B" the result is “Paired with “A&&B”.”, which a control shows with a
// single ampersand. A value that itself contains "%@" is not expanded again, because ersetzeAlle()
// goes on behind what it inserted.
std::string Texte::text(Textschluessel schluessel, std::string_view wert) const {
  return ersetzeAlle(text(schluessel), "%@", ohneZugriffstaste(Trelvani::Text::withoutControlOrFormat(wert)));
}

std::string Texte::hinweis(Ablagehinweis hinweis) const {
  // There is no default branch, so a compiler that checks switches over enums can point out an
  // enumerator added later without a text.
  switch (hinweis) {
    case Ablagehinweis::identitaetErsetzt: return text(S::ablageIdentitaetErsetzt);
    case Ablagehinweis::vertrauenBeiseite: return text(S::ablageVertrauenBeiseite);
    case Ablagehinweis::vertrauenGesperrt: return text(S::ablageVertrauenGesperrt);
    case Ablagehinweis::ordnerOffen: return text(S::ablageOrdnerOffen);
    case Ablagehinweis::einstellungenBeiseite: return text(S::ablageEinstellungenBeiseite);
  }
  // Reached only by a value outside the enumerators listed above; the function still has to return
  // some text.
  return text(S::ablageIdentitaetErsetzt);
}

// Gives the reason alone. It is the second half of a message whose first half comes from
// gekoppeltUngesichert or entferntUngesichert.
std::string Texte::ungesichert(TrelvaniLeitung::Ungesichert grund) const {
  switch (grund) {
    case TrelvaniLeitung::Ungesichert::schreibfehler: return text(S::ungesichertSchreibfehler);
    case TrelvaniLeitung::Ungesichert::unlesbarBehalten: return text(S::ungesichertUnlesbar);
    case TrelvaniLeitung::Ungesichert::neuereVersion: return text(S::ungesichertNeuer);
  }
  return text(S::ungesichertSchreibfehler);
}

std::string Texte::hinweis(TrelvaniWindowsRegeln::Abschirmgrund grund) const {
  using G = TrelvaniWindowsRegeln::Abschirmgrund;
  switch (grund) {
    case G::sitzungGesperrt: return text(S::hinweisGesperrt);
    case G::sichererDesktop: return text(S::hinweisSichererDesktop);
    case G::bildschirmschoner: return text(S::hinweisBildschirmschoner);
    // A desktop that cannot be read is reported like a foreign one, so two reasons share this
    // text.
    case G::fremderDesktop:
    case G::nichtLesbar: return text(S::hinweisFremderDesktop);
    case G::erhoehtesFenster: return text(S::hinweisErhoeht);
  }
  // As in the other overload, this covers a value that matches no enumerator.
  return text(S::hinweisFremderDesktop);
}

// Goes through the text once and looks one character ahead at each "&". "S&trg" gives "Strg",
// "A&&B" gives "A&B", and an "&" at the very end is dropped as well.
std::string Texte::schlicht(std::string_view text) {
  std::string aus;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      aus += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      aus += '&';
      // Steps over the second half of the pair, which would otherwise be read as a mark of its
      // own. With this step "&&&x" gives "&x": the first two are a literal ampersand, the third is
      // a mark.
      ++i;
    }
  }
  return aus;
}

// Undone by schlicht(), which turns each doubled pair back into one ampersand. Applying it twice
// to the same text would show two.
std::string Texte::ohneZugriffstaste(std::string_view text) { return ersetzeAlle(std::string(text), "&", "&&"); }

// The first "&" that is not part of a pair decides. "S&trg" gives "t" and "Share c&lipboard" gives
// "l"; later marks are not looked at.
std::optional<std::string> Texte::zugriffstaste(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    // A mark with nothing behind it names no key.
    if (i + 1 >= text.size()) return std::nullopt;
    if (text[i + 1] == '&') {
      // Together with the loop's own step this passes both characters of the pair.
      ++i;
      continue;
    }
    // Takes one whole character rather than one byte, since a letter such as "ä" has several bytes
    // in UTF-8 and a cut after the first would leave broken text. Lower case lets callers compare
    // the key without regard to how the label is written.
    const auto zeichen = Trelvani::Text::characterPrefix(text.substr(i + 1), 1);
    return Trelvani::Text::lowercased(zeichen);
  }
  return std::nullopt;
}

}  // namespace TrelvaniWindowsOberflaeche
