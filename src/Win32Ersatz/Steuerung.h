#pragma once
// Test driver of the simulated machine. Only tests include this header.
#include <array>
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
// Withdraws every injected failure, and lets every held call go on.
void keineFehler();
// While on, every call of the named function that consults injected
// failures waits (a thread that hangs in it) until it is switched off.
void haenge(const std::string& aufruf, bool an = true);
// Waits until at least `anzahl` calls of that function are held; false after 10 s.
bool warteAufGehaltene(const std::string& aufruf, int anzahl = 1);

// The name of the desktop that receives input ("Default", "Winlogon", ...).
void setzeEingabedesktop(const std::string& name);

// OpenInputDesktop fails with ERROR_ACCESS_DENIED while set, as the
// secure desktop looks to a normal process.
void eingabedesktopUnlesbar(bool unlesbar);
// Locks or unlocks the session: every window registered for session
// notifications, in any process, gets WM_WTSSESSION_CHANGE. With
// `mitDesktop` the input desktop switches with it ("Winlogon" on lock,
// "Default" on unlock).
void sperreSitzung(bool mitDesktop = true);
void entsperreSitzung(bool mitDesktop = true);
// The machine's foreground window, for every process with a WinEvent hook
// or a session registration: a handle from registriereFenster.
void setzeVordergrundfenster(std::uintptr_t fenster);
// The integrity level and UI access of a process's token (default medium,
// none); `zu`: OpenProcess refuses it with ERROR_ACCESS_DENIED.
void setzeProzessrechte(unsigned long prozess, unsigned long stufe, bool uiAccess = false, bool zu = false);

// The machine's DNS host name; the NetBIOS form is derived from it.
void setzeComputername(const std::string& dnsName);
// The current user's Downloads folder as SHGetKnownFolderPath names it, in
// this process (none: "Downloads" in the profile folder).
void setzeDownloadsordner(const std::optional<std::string>& pfad);

struct Adresse {
  std::string text;  // "192.168.1.5" or "fe80::1"
  int praefix = -1;  // on-link prefix length in bits; -1: 24 for IPv4, 64 for IPv6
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
// The same with each named format holding the 32-bit value given.
void fremdeAblageMitWerten(const std::string& text, const std::vector<std::pair<std::string, std::uint32_t>>& zusatz);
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
void drueckeTaste(unsigned int vk, bool alt = false);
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

// --- Input, monitors, keyboard layouts, windows and messages -------------

struct Bildschirm {
  int x = 0, y = 0, breite = 0, hoehe = 0;
  unsigned dpi = 96;
  bool primaer = false;
  bool dpiFehlt = false;  // GetDpiForMonitor fails for it
};
// The monitors in the order EnumDisplayMonitors gives them, and the system DPI.
void setzeBildschirme(const std::vector<Bildschirm>& liste, unsigned systemDpi = 96);
void tauscheMaustasten(bool getauscht);
// The next SetProcessDpiAwarenessContext succeeds again.
void vergissSkalierungsbewusstsein();

// Fresh input state: cursor, nothing down, Num Lock, nothing recorded or typed.
void setzeEingabe(int x, int y, bool numlock = true);
// The local user's mouse (relative move plus MOUSEEVENTF_* button flags) and
// keys (set-1 scan code); they pass the hooks like hardware input.
void lokaleMaus(int dx, int dy, unsigned long knopfFlags = 0, unsigned long daten = 0);
void lokaleTaste(unsigned scan, bool erweitert, bool gedrueckt);
// Another program injects one key press and release or one mouse move.
void fremdEingespielt(bool tastatur, std::uint64_t zusatz, bool niedrigereStufe = false);
// One record that went in through SendInput.
struct Eingespielt {
  unsigned long art = 0;  // INPUT_MOUSE, INPUT_KEYBOARD
  long dx = 0, dy = 0;
  unsigned long daten = 0, flags = 0;
  unsigned vk = 0, scan = 0;
  std::uint64_t zusatz = 0;
};
std::vector<Eingespielt> eingespielt();
// The characters the focused window received, as UTF-8.
std::string getippt();
// The next SendInput takes only `anzahl` records; the rest is refused.
void nimmNur(unsigned anzahl);
// Input is refused (as on a locked or foreign input desktop) until released.
void sperreEingabe(bool gesperrt);
// The key or button reads as down whatever is injected.
void klemme(unsigned vk, bool klemmt);
// Virtual keys and buttons down now (left/right forms only).
std::vector<unsigned> untenGehalten();
// The keyboard layout in force by its name ("00000409", "00000407").
void setzeLayout(const std::string& klid);
// The window GetForegroundWindow names (null: none).
void setzeVordergrund(struct HWND__* fenster);
// Low-level hooks installed now.
int haken();
// Another process or the system sends a message to the windows of this
// process with that class, or to every top-level one; the number reached.
int sendeAnKlasse(const std::string& klasse, unsigned nachricht, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
int sendeRundruf(unsigned nachricht, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
int posteAnKlasse(const std::string& klasse, unsigned nachricht, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);

// The system delivers a power notice (WM_POWERBROADCAST with `code`) to
// every window registered for suspend and resume; returns once each has
// taken it, with the number of windows that did.
int energie(unsigned int code);
// The machine slept: the tick count moves ahead of the unbiased interrupt
// time by that many seconds.
void schlafe(double sekunden);
// The unicast addresses changed: every registered change callback runs once
// (on a thread of the notification service); returns after they ran.
void adressenGeaendert();
// The program file's version resource (none: the file has none).
void setzeDateiversion(std::optional<std::array<unsigned short, 4>> version);
void setzeSystemversion(unsigned long major, unsigned long minor, unsigned long build);
// For programs started by a test: the monitors and the keyboard layout every
// process of the machine folder starts with, and whether their input is
// written to the machine folder after every SendInput.
void legeMaschineFest(const std::vector<Bildschirm>& liste, const std::string& klid, bool eingabeMitschreiben);
// What another process of the machine folder last wrote of its input.
struct Eingabestand {
  long x = 0, y = 0;               // cursor
  std::vector<unsigned> unten;     // virtual keys and buttons down
  std::string getippt;             // characters typed, UTF-8
  std::vector<Eingespielt> saetze; // every record that went in
};
std::optional<Eingabestand> eingabestandAusOrdner();
// The local user moves the mouse of a process that writes its input to the
// machine folder; it sees the move at its next SendInput.
void lokaleMausImOrdner(int dx, int dy);
// While on, the next SendInput of a process that writes its input to the
// machine folder waits before it plays (its thread held, as behind another
// program's slow hook) until switched off; whether one waits now.
void halteEinspielenImOrdner(bool an);
bool einspielenWartetImOrdner();

// The system delivers a power notice (WM_POWERBROADCAST with `code`) to
// every window registered for suspend and resume; returns once each has
// taken it, with the number of windows that did.
int energie(unsigned int code);
// The machine slept: the tick count moves ahead of the unbiased interrupt
// time by that many seconds.
void schlafe(double sekunden);
// The unicast addresses changed: every registered change callback runs once
// (on a thread of the notification service); returns after they ran.
void adressenGeaendert();
// The program file's version resource (none: the file has none).
void setzeDateiversion(std::optional<std::array<unsigned short, 4>> version);
void setzeSystemversion(unsigned long major, unsigned long minor, unsigned long build);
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

namespace Win32Ersatz::Steuerung {

// Security of files (Sicherheit.h), by path; SIDs as text ("S-1-5-21-...").
// The current user's SID; the owner a file reports from now on; its DACL
// replaced by allowing entries (SID, access mask), not protected.
std::string eigeneSid();
bool setzeDateibesitzer(const std::string& pfad, const std::string& sid);
bool setzeDateizugriff(const std::string& pfad, const std::vector<std::pair<std::string, unsigned long>>& erlaubt);
struct Zugriffseintrag {
  std::string sid;
  unsigned long maske = 0;
  bool erlaubt = true;  // allowing, else denying
  bool operator==(const Zugriffseintrag&) const = default;
};
struct Dateischutz {
  std::string besitzer;
  std::vector<Zugriffseintrag> eintraege;  // the DACL in order
  bool geschuetzt = false;                 // inherits nothing from its folder
};
std::optional<Dateischutz> dateischutz(const std::string& pfad);

}  // namespace Win32Ersatz::Steuerung
