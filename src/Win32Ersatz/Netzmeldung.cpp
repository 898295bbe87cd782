/*
 * Keeps a table of address-change callbacks and runs them on a short-lived thread that the caller
 * joins. Registering stores an entry under a fresh handle, a reported change copies the handles
 * and calls each entry still in the table, and cancelling erases one. One lock guards the table
 * and a second one is held for a whole round of callbacks; where both are needed, the round's lock
 * is taken first.
 */
#include "Win32Ersatz/Netzmeldung.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Win32Ersatz/Steuerung.h"
#include "Win32Ersatz/Winsock.h"

namespace {

struct Anmeldung {
  PUNICAST_IPADDRESS_CHANGE_CALLBACK rueckruf;
  PVOID kontext;
};

struct Zustand {
  // Recursive because a callback may cancel its own registration, which takes this lock again on
  // the same thread.
  std::recursive_mutex laufend;  // held while callbacks run
  std::mutex sperre;
  std::map<HANDLE, Anmeldung> anmeldungen;
  std::uintptr_t naechste = 1;
};

Zustand& zustand() {
  static Zustand* z = new Zustand;
  return *z;
}

void rufe(const std::vector<HANDLE>& griffe, MIB_NOTIFICATION_TYPE art) {
  auto& z = zustand();
  std::lock_guard<std::recursive_mutex> l(z.laufend);
  for (HANDLE griff : griffe) {
    Anmeldung a{};
    {
      // Each handle is looked up anew, so an entry cancelled by an earlier callback of the round
      // is skipped. The table lock ends with this block, since a callback that cancels needs it.
      std::lock_guard<std::mutex> g(z.sperre);
      const auto it = z.anmeldungen.find(griff);
      if (it == z.anmeldungen.end()) continue;
      a = it->second;
    }
    a.rueckruf(a.kontext, nullptr, art);
  }
}

}  // namespace

NETIO_STATUS NotifyUnicastIpAddressChange(ADDRESS_FAMILY family, PUNICAST_IPADDRESS_CHANGE_CALLBACK callback,
                                          PVOID callerContext, BOOLEAN initialNotification,
                                          HANDLE* notificationHandle) {
  if (callback == nullptr || notificationHandle == nullptr ||
      (family != AF_UNSPEC && family != AF_INET && family != AF_INET6)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (auto fehler = Win32Ersatz::injizierterFehler("NotifyUnicastIpAddressChange")) {
    return static_cast<NETIO_STATUS>(*fehler);
  }
  auto& z = zustand();
  HANDLE griff = nullptr;
  {
    std::lock_guard<std::mutex> g(z.sperre);
    // The counter starts at 1, so the handles are 4, 8, 12 and so on and never null.
    griff = reinterpret_cast<HANDLE>(z.naechste++ * 4);
    z.anmeldungen[griff] = {callback, callerContext};
  }
  *notificationHandle = griff;
  // The handle is stored before this call, so the callback can already read it.
  if (initialNotification) std::thread(rufe, std::vector<HANDLE>{griff}, MibInitialNotification).join();
  return NO_ERROR;
}

NETIO_STATUS CancelMibChangeNotify2(HANDLE notificationHandle) {
  auto& z = zustand();
  // Taken first to wait out a round on another thread; after that the entry's context is no longer
  // used.
  std::lock_guard<std::recursive_mutex> l(z.laufend);
  std::lock_guard<std::mutex> g(z.sperre);
  return z.anmeldungen.erase(notificationHandle) == 0 ? ERROR_INVALID_HANDLE : NO_ERROR;
}

namespace Win32Ersatz::Steuerung {

void adressenGeaendert() {
  std::vector<HANDLE> griffe;
  {
    auto& z = zustand();
    std::lock_guard<std::mutex> g(z.sperre);
    for (const auto& [griff, a] : z.anmeldungen) griffe.push_back(griff);
  }
  std::thread(rufe, griffe, MibParameterNotification).join();
}

}  // namespace Win32Ersatz::Steuerung
