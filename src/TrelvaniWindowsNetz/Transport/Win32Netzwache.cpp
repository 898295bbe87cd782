/*
 * Registers with the system's notification service for address changes and passes each notice on
 * without details; whoever receives it reads the full list again. The registration hands the
 * service a raw pointer to this object, so it has to be cancelled before the object goes, which
 * the destructor does.
 */
#include "TrelvaniWindowsNetz/Transport/Win32Netzwache.h"

#include <algorithm>

#include "Trelvani/Compat/NetShims.h"
#include "TrelvaniDraht/Netz/Steckdose.h"

namespace TrelvaniWindowsNetz {

Win32Netzwache::Win32Netzwache(std::function<void()> beiAenderung)
    : beiAenderung_(std::make_shared<const std::function<void()>>(std::move(beiAenderung))) {}

Win32Netzwache::~Win32Netzwache() { stoppe(); }

std::uint32_t Win32Netzwache::starte() {
  // A second start keeps the existing registration; another one would overwrite the handle and
  // leave the first impossible to cancel.
  if (meldung_) return 0;
  HANDLE griff = nullptr;
  // FALSE asks for no initial notice; AF_UNSPEC covers IPv4 and IPv6.
  const auto rc = NotifyUnicastIpAddressChange(AF_UNSPEC, &Win32Netzwache::rueckruf, this, FALSE, &griff);
  if (rc == 0) meldung_ = griff;
  return static_cast<std::uint32_t>(rc);
}

// Must not be called from within the callback, because cancelling waits for that callback to
// return. Repeated calls do nothing.
void Win32Netzwache::stoppe() {
  if (meldung_) CancelMibChangeNotify2(meldung_);
  meldung_ = nullptr;
}

void WINAPI Win32Netzwache::rueckruf(PVOID kontext, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE) {
  if (!kontext) return;
  // The owner keeps the object alive while registered; cancelling waits for
  // a running callback.
  const auto f = static_cast<Win32Netzwache*>(kontext)->beiAenderung_;
  if (f && *f) (*f)();
}

std::vector<std::string> Win32Netzwache::alleAdressen() {
  namespace C = Trelvani::Compat;
  std::vector<std::string> liste;
  C::ifaddrs* kette = nullptr;
  // A failure gives an empty list, which the transport watch does not store as its last known one.
  if (C::getifaddrs(&kette) != 0) return liste;
  for (auto* e = kette; e; e = e->ifa_next) {
    if (!e->ifa_addr) continue;
    const int familie = e->ifa_addr->sa_family;
    if (familie != AF_INET && familie != AF_INET6) continue;
    const auto adresse = Trelvani::SocketAddress::fromSystemRecord(
        e->ifa_addr, familie == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    const std::string text = TrelvaniDraht::Steckdose::rechner(adresse);
    if (text == "?" || std::find(liste.begin(), liste.end(), text) != liste.end()) continue;
    liste.push_back(text);
  }
  // The transport watch compares lists with `==`, so a mere change in the order of the adapters
  // must not look like a change.
  std::sort(liste.begin(), liste.end());
  C::freeifaddrs(kette);
  return liste;
}

}  // namespace TrelvaniWindowsNetz
