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

// OpenInputDesktop fails with ERROR_ACCESS_DENIED while set, as the
// secure desktop looks to a normal process.
void eingabedesktopUnlesbar(bool unlesbar);
// Locks or unlocks the session: every window registered for session
// notifications, in any process, gets WM_WTSSESSION_CHANGE. With
// `mitDesktop` the input desktop switches with it ("Winlogon" on lock,
// "Default" on unlock).
void sperreSitzung(bool mitDesktop = true);
void entsperreSitzung(bool mitDesktop = true);
// The foreground window: a handle from registriereFenster, 0 for none.
void setzeVordergrund(std::uintptr_t fenster);
// The integrity level and UI access of a process's token (default medium,
// none); `zu`: OpenProcess refuses it with ERROR_ACCESS_DENIED.
void setzeProzessrechte(unsigned long prozess, unsigned long stufe, bool uiAccess = false, bool zu = false);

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
// The same with each named format holding the 32-bit value given.
void fremdeAblageMitWerten(const std::string& text, const std::vector<std::pair<std::string, std::uint32_t>>& zusatz);
// The clipboard's CF_UNICODETEXT up to its 0 unit, as UTF-8.
std::optional<std::string> ablagetext();
// Whether the clipboard holds the registered format of that name.
bool ablageHat(const std::string& name);
// Another program holds the clipboard open, or lets it go.
void sperreAblage(bool gesperrt);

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
