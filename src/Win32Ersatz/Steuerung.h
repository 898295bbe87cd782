#pragma once
// Test driver of the simulated machine. Only tests include this header.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Win32Ersatz/Maschine.h"

namespace Win32Ersatz::Steuerung {

// The next `mal` calls of the named function fail with `fehler`.
void scheitere(const std::string& aufruf, unsigned long fehler, int mal = 1);
// Withdraws every injected failure.
void keineFehler();

// The name of the desktop that receives input ("Default", "Winlogon", ...).
void setzeEingabedesktop(const std::string& name);

// The machine's DNS host name; the NetBIOS form is derived from it.
void setzeComputername(const std::string& dnsName);

struct Adresse {
  std::string text;  // "192.168.1.5" or "fe80::1"
};
struct Adapter {
  std::string anzeigename;  // the friendly name
  unsigned long typ = 6;    // IF_TYPE_*
  bool aktiv = true;        // operational status up
  std::vector<Adresse> adressen;
};
// Replaces the adapters that GetAdaptersAddresses reports (in this order).
void setzeAdapter(const std::vector<Adapter>& adapter);
// Back to the real interfaces of this machine.
void echteAdapter();

// The session of this process for "Local\" names (else
// $TRELVANI_ERSATZ_SITZUNG, else 1).
void setzeSitzung(unsigned long sitzung);

// Registers a top-level window of process `prozess` with its class and
// window properties; returns its handle value.
std::uintptr_t registriereFenster(const std::string& klasse, const std::map<std::string, std::uintptr_t>& eigenschaften,
                                  unsigned long prozess);
struct Gepostet {
  std::uintptr_t fenster;
  unsigned int nachricht;
  std::uintptr_t wparam;
  std::intptr_t lparam;
};
// Messages posted to registered windows, processes allowed to take the
// foreground, and message boxes shown, in order, by every process.
std::vector<Gepostet> gepostet();
std::vector<unsigned long> vordergrundErlaubt();
struct Meldung {
  std::string titel;
  std::string text;
  unsigned int art;
};
std::vector<Meldung> meldungen();

// The last restart registration of this process: command line and flags.
std::optional<std::pair<std::wstring, unsigned long>> neustartEintrag();

// Another program puts text on the clipboard (CF_UNICODETEXT, as given),
// with each named format holding the 32-bit value 1.
void fremdeAblage(const std::string& text, const std::vector<std::string>& zusatz = {});
// The clipboard's CF_UNICODETEXT up to its 0 unit, as UTF-8.
std::optional<std::string> ablagetext();
// Whether the clipboard holds the registered format of that name.
bool ablageHat(const std::string& name);
// Another program holds the clipboard open, or lets it go.
void sperreAblage(bool gesperrt);

// The set-up window's side of the machine: windows of this process, their
// controls, the notification area, menus and the shell.
// The DPI new windows get (96 unless set); a window's DPI changes, and it is
// told with WM_DPICHANGED.
void setzeDpi(unsigned int dpi);
void aendereDpi(std::uintptr_t fenster, unsigned int dpi);
// The first top-level window of this process with that class.
std::optional<std::uintptr_t> fensterMitKlasse(const std::string& klasse);
std::optional<std::uintptr_t> kind(std::uintptr_t fenster, int kennung);
// The user clicks a button (posted BM_CLICK), picks a list entry, or types a
// key (with Alt: the system key and character) into the focused window.
void klicke(std::uintptr_t bedienelement);
// Waits until the thread of a static text control has handled everything
// posted before (and what that posted in turn); false after 10 s.
bool warteAufFaden(std::uintptr_t text);
void waehle(std::uintptr_t liste, int eintrag);
void taste(unsigned int vk, bool alt = false);
std::uintptr_t fokus();
std::uintptr_t vorn();
// Another program's window comes to the foreground.
void fremdesFensterVorn();
bool obenauf(std::uintptr_t fenster);
// Windows whose taskbar button was flashed, in order.
std::vector<std::uintptr_t> geblinkt();
// The face name of a window's font, with its height and weight; empty
// without a live font.
std::string schriftVon(std::uintptr_t fenster, int* hoehe = nullptr, int* gewicht = nullptr);
// Fonts, bitmaps and icons alive.
std::size_t gdiObjekte();
// The ARGB pixels of an icon.
std::vector<std::uint32_t> symbolbild(std::uintptr_t symbol);

struct Symbol {
  std::uintptr_t fenster;
  unsigned int kennung;
  unsigned int flags;
  unsigned int rueckruf;
  std::uintptr_t symbol;
  std::string kurzinfo;
  unsigned int version;
};
struct Symbolaufruf {
  unsigned long art;  // NIM_*
  std::string kurzinfo;
  bool mitSymbol;
  bool ok;
};
// The notification area's entries, and every call made to it.
std::vector<Symbol> infobereich();
std::vector<Symbolaufruf> symbolaufrufe();
// Explorer restarts: the entries are gone and every top-level window of this
// process gets the "TaskbarCreated" message.
void explorerNeustart();
// No taskbar: adding an entry fails until the next restart.
void ohneTaskleiste();
// The user acts on the icon (NIN_SELECT, WM_CONTEXTMENU, ...) at a point.
void symbolEreignis(unsigned int ereignis, int x, int y);

struct Menueeintrag {
  unsigned int art;  // MF_* flags
  std::uintptr_t kennung;
  std::string text;
};
// The user's next choice in a pop-up menu (0: dismissed); each shown menu
// takes one.
void menueWahl(std::uintptr_t kennung);
std::vector<std::vector<Menueeintrag>> gezeigteMenues();

struct Shellaufruf {
  std::uintptr_t besitzer;
  std::string verb;
  std::string datei;
  std::string parameter;
  int zeigen;
};
// ShellExecuteW runs nothing: it records the call and returns this value
// (42 unless set).
void setzeShellErgebnis(std::intptr_t ergebnis);
std::vector<Shellaufruf> shellaufrufe();
// Back to the defaults above, with the records emptied.
void vergissOberflaeche();

}  // namespace Win32Ersatz::Steuerung

namespace Win32Ersatz::Steuerung {

// The registry ("HKCU" or "HKLM" as the root): a string value set (key and
// parents created), a string value read back, whether a key exists, and the
// registry of a fresh machine (keyboard layouts, empty Run keys).
void setzeRegistrierwert(const std::string& wurzel, const std::wstring& schluessel, const std::wstring& name,
                         const std::wstring& text);
std::optional<std::wstring> registrierwert(const std::string& wurzel, const std::wstring& schluessel,
                                           const std::wstring& name);
bool registrierschluesselDa(const std::string& wurzel, const std::wstring& schluessel);
void registrierungAufWerkszustand();

}  // namespace Win32Ersatz::Steuerung
