/*
 * Asks Windows for a physical computer name in two steps, size first and text second, and hands it
 * on as UTF-8. The announced name is picked by the shared naming rules, while the plain host name
 * is trimmed here.
 */
#include "TrelvaniWindowsNetz/Start/Systemname.h"

#include <Win32.h>

#include <vector>

#include "Trelvani/Text/Utf8.h"

namespace TrelvaniWindowsNetz::Systemname {
namespace {

std::optional<std::string> computername(COMPUTER_NAME_FORMAT form) {
  DWORD laenge = 0;
  // Fails on purpose: without a buffer it only stores the needed length, terminator included.
  GetComputerNameExW(form, nullptr, &laenge);
  if (laenge == 0) return std::nullopt;
  std::vector<wchar_t> puffer(laenge + 1, L'\0');
  DWORD groesse = static_cast<DWORD>(puffer.size());
  // On success `groesse` excludes the terminator. A name that grew since the size query makes the
  // call fail and gives nothing.
  if (!GetComputerNameExW(form, puffer.data(), &groesse) || groesse >= puffer.size()) return std::nullopt;
  return Trelvani::Text::utf8(std::wstring_view(puffer.data(), groesse));
}

bool weiss(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

TrelvaniWindowsRegeln::Rechnername::Meldename lies() {
  const std::string dns = computername(ComputerNamePhysicalDnsHostname).value_or("");
  return TrelvaniWindowsRegeln::Rechnername::meldename(dns, computername(ComputerNamePhysicalNetBIOS), "windows-pc");
}

std::optional<std::string> dnsHostname() {
  auto name = computername(ComputerNamePhysicalDnsHostname);
  if (!name) return std::nullopt;
  std::size_t anfang = 0;
  std::size_t ende = name->size();
  while (anfang < ende && weiss((*name)[anfang])) ++anfang;
  while (ende > anfang && weiss((*name)[ende - 1])) --ende;
  // A name of nothing but white space counts as no name.
  if (anfang == ende) return std::nullopt;
  return name->substr(anfang, ende - anfang);
}

}  // namespace TrelvaniWindowsNetz::Systemname
