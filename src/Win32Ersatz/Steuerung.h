#pragma once
// Test driver of the simulated machine. Only tests include this header.
#include <string>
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

}  // namespace Win32Ersatz::Steuerung
