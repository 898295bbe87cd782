/*
 * Answers adapter queries and address-change notices from one source: sammle() takes the list
 * installed through setzeAdapter if there is one and asks getifaddrs otherwise.
 * GetAdaptersAddresses packs that result into the caller's buffer as linked records. Each watch
 * made by NotifyUnicastIpAddressChange has a thread that compares snapshots from the same source,
 * while adressenGeaendert calls the registered callbacks at once, without comparing. A watch stays
 * in a global list until CancelMibChangeNotify2 removes it, joins its thread and frees it.
 */
#include "Win32Ersatz/Iphlpapi.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Win32Ersatz/Kernel32.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

// One adapter, whichever source it came from. The three vectors run in parallel: entry k of each
// describes the same address, so they must grow together.
struct Eintrag {
  std::string name;
  DWORD index = 0;
  DWORD typ = IF_TYPE_ETHERNET_CSMACD;
  bool aktiv = true;
  std::vector<sockaddr_storage> adressen;
  std::vector<int> laengen;
  std::vector<BYTE> praefixe;
};

BYTE bits(const sockaddr* maske) {
  if (maske == nullptr) return 0;
  const unsigned char* b = nullptr;
  size_t n = 0;
  if (maske->sa_family == AF_INET) {
    b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(maske)->sin_addr);
    n = 4;
  } else if (maske->sa_family == AF_INET6) {
    b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(maske)->sin6_addr);
    n = 16;
  }
  BYTE summe = 0;
  for (size_t i = 0; i < n; ++i) summe = static_cast<BYTE>(summe + __builtin_popcount(b[i]));
  return summe;
}

std::mutex schloss;
// Guarded by schloss. An installed empty list still counts as set: GetAdaptersAddresses then
// returns ERROR_NO_DATA instead of falling back to the real adapters.
std::optional<std::vector<Win32Ersatz::Steuerung::Adapter>> gesetzte;

bool parse(const std::string& text, sockaddr_storage& ziel, int& laenge) {
  // Zeroing the whole storage matters because adresstexte later compares all its bytes, including
  // those past the address.
  std::memset(&ziel, 0, sizeof ziel);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ziel);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    laenge = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ziel);
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    laenge = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

std::vector<Eintrag> sammle(ULONG familie) {
  std::vector<Eintrag> liste;
  std::lock_guard<std::mutex> sperre(schloss);
  if (gesetzte) {
    DWORD index = 1;
    for (const auto& a : *gesetzte) {
      Eintrag e{a.anzeigename, index++, static_cast<DWORD>(a.typ), a.aktiv, {}, {}, {}};
      for (const auto& adresse : a.adressen) {
        sockaddr_storage ss;
        int laenge = 0;
        if (parse(adresse.text, ss, laenge) && (familie == AF_UNSPEC || ss.ss_family == familie)) {
          e.adressen.push_back(ss);
          e.laengen.push_back(laenge);
          e.praefixe.push_back(static_cast<BYTE>(adresse.praefix >= 0 ? adresse.praefix : ss.ss_family == AF_INET ? 24 : 64));
        }
      }
      liste.push_back(std::move(e));
    }
    return liste;
  }
  ifaddrs* kopf = nullptr;
  if (getifaddrs(&kopf) != 0) return liste;
  for (ifaddrs* i = kopf; i; i = i->ifa_next) {
    // getifaddrs yields one node per address, so nodes of the same interface are merged by name.
    // The pointer is looked up anew on each pass because push_back may move the elements.
    Eintrag* e = nullptr;
    for (auto& vorhanden : liste)
      if (vorhanden.name == i->ifa_name) e = &vorhanden;
    if (e == nullptr) {
      Eintrag neu;
      neu.name = i->ifa_name;
      neu.index = if_nametoindex(i->ifa_name);
      neu.typ = (i->ifa_flags & IFF_LOOPBACK) ? IF_TYPE_SOFTWARE_LOOPBACK
                : (i->ifa_flags & IFF_POINTOPOINT) ? IF_TYPE_TUNNEL
                                                   : IF_TYPE_ETHERNET_CSMACD;
      neu.aktiv = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
      liste.push_back(neu);
      e = &liste.back();
    }
    // Checked after the entry is made, so that an interface without an address is still listed.
    if (i->ifa_addr == nullptr) continue;
    int fam = i->ifa_addr->sa_family;
    if (fam != AF_INET && fam != AF_INET6) continue;
    if (familie != AF_UNSPEC && static_cast<ULONG>(fam) != familie) continue;
    sockaddr_storage ss{};
    int laenge = fam == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::memcpy(&ss, i->ifa_addr, laenge);
    e->adressen.push_back(ss);
    e->laengen.push_back(laenge);
    e->praefixe.push_back(bits(i->ifa_netmask));
  }
  freeifaddrs(kopf);
  return liste;
}

// Rounds up so that the piece carved out next is suitably aligned: with an alignment of 16, 17
// becomes 32 and 16 stays 16.
size_t ausgerichtet(size_t n) { return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1); }

}  // namespace

namespace Win32Ersatz::Steuerung {
void setzeAdapter(const std::vector<Adapter>& adapter) {
  std::lock_guard<std::mutex> sperre(schloss);
  gesetzte = adapter;
}
void echteAdapter() {
  std::lock_guard<std::mutex> sperre(schloss);
  gesetzte.reset();
}
}  // namespace Win32Ersatz::Steuerung

ULONG GetAdaptersAddresses(ULONG family, ULONG flags, PVOID, PIP_ADAPTER_ADDRESSES addresses, PULONG size) {
  (void)flags;
  if (size == nullptr) return ERROR_INVALID_PARAMETER;
  if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6) return ERROR_INVALID_PARAMETER;
  if (auto fehler = Win32Ersatz::injizierterFehler("GetAdaptersAddresses")) return static_cast<ULONG>(*fehler);
  const auto liste = sammle(family);

  // Everything is laid out in the caller's buffer, as Windows does.
  size_t bedarf = 0;
  // This sum must mirror the nimm calls below piece by piece, rounding included; a field added
  // there without its share here would write past the buffer.
  for (const auto& e : liste) {
    bedarf += ausgerichtet(sizeof(IP_ADAPTER_ADDRESSES));
    bedarf += ausgerichtet(e.name.size() + 1);
    bedarf += ausgerichtet((e.name.size() + 1) * sizeof(WCHAR));
    bedarf += e.adressen.size() * (ausgerichtet(sizeof(IP_ADAPTER_UNICAST_ADDRESS)) + ausgerichtet(sizeof(sockaddr_storage)));
  }
  if (liste.empty()) return ERROR_NO_DATA;
  // A null buffer counts as too small whatever *size says. The adapters are gathered anew on each
  // call, so the size needed can grow between two calls.
  if (addresses == nullptr || *size < bedarf) {
    *size = static_cast<ULONG>(bedarf);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memset(addresses, 0, bedarf);
  auto* zeiger = reinterpret_cast<unsigned char*>(addresses);
  auto nimm = [&zeiger](size_t n) {
    void* p = zeiger;
    zeiger += ausgerichtet(n);
    return p;
  };
  IP_ADAPTER_ADDRESSES* vorher = nullptr;
  for (const auto& e : liste) {
    auto* a = static_cast<IP_ADAPTER_ADDRESSES*>(nimm(sizeof(IP_ADAPTER_ADDRESSES)));
    a->Length = sizeof *a;
    a->IfIndex = e.index;
    a->IfType = e.typ;
    a->OperStatus = e.aktiv ? IfOperStatusUp : IfOperStatusDown;
    a->AdapterName = static_cast<char*>(nimm(e.name.size() + 1));
    std::memcpy(a->AdapterName, e.name.c_str(), e.name.size() + 1);
    // One wide character per UTF-8 byte is enough room, since decoding never yields more
    // characters than it reads bytes.
    a->FriendlyName = static_cast<PWCHAR>(nimm((e.name.size() + 1) * sizeof(WCHAR)));
    MultiByteToWideChar(CP_UTF8, 0, e.name.c_str(), -1, a->FriendlyName, static_cast<int>(e.name.size() + 1));
    IP_ADAPTER_UNICAST_ADDRESS* letzte = nullptr;
    for (size_t k = 0; k < e.adressen.size(); ++k) {
      auto* u = static_cast<IP_ADAPTER_UNICAST_ADDRESS*>(nimm(sizeof(IP_ADAPTER_UNICAST_ADDRESS)));
      auto* ss = static_cast<sockaddr_storage*>(nimm(sizeof(sockaddr_storage)));
      std::memcpy(ss, &e.adressen[k], sizeof *ss);
      u->Length = sizeof *u;
      u->Address.lpSockaddr = reinterpret_cast<sockaddr*>(ss);
      u->Address.iSockaddrLength = e.laengen[k];
      u->OnLinkPrefixLength = e.praefixe[k];
      (letzte ? letzte->Next : a->FirstUnicastAddress) = u;
      letzte = u;
    }
    if (vorher) vorher->Next = a;
    vorher = a;
  }
  return ERROR_SUCCESS;
}

namespace {

// The family's addresses as comparable texts, sorted.
std::vector<std::string> adresstexte(ULONG familie) {
  std::vector<std::string> texte;
  for (const auto& e : sammle(familie)) {
    if (!e.aktiv) continue;
    for (const auto& a : e.adressen) {
      // The raw bytes of the storage serve as the text. Inactive adapters are skipped above, so an
      // adapter with addresses going down changes the result just as a removed address does;
      // sorting keeps a mere change of order from counting.
      texte.emplace_back(reinterpret_cast<const char*>(&a), sizeof a);
    }
  }
  std::sort(texte.begin(), texte.end());
  return texte;
}

struct Adresswache {
  std::thread faden;
  std::mutex schloss;
  std::condition_variable wecker;
  bool halt = false;
  PUNICAST_IPADDRESS_CHANGE_CALLBACK rueckruf = nullptr;
  PVOID kontext = nullptr;
};

// The watches that run, for the test driver's change notices. Held while a
// driver notice calls back, so that cancelling waits for it.
std::recursive_mutex& laufend() {
  static auto* m = new std::recursive_mutex;
  return *m;
}
std::mutex& listenSchloss() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<Adresswache*>& wachen() {
  static auto* v = new std::vector<Adresswache*>;
  return *v;
}

}  // namespace

namespace Win32Ersatz::Steuerung {

void adressenGeaendert() {
  std::lock_guard<std::recursive_mutex> l(laufend());
  std::vector<Adresswache*> jetzt;
  {
    std::lock_guard<std::mutex> g(listenSchloss());
    // A copy, so the list lock is free again while callbacks run and one of them may register a
    // new watch. The pointers stay valid because cancelling needs laufend(), held here until the
    // end.
    jetzt = wachen();
  }
  // On a thread of the notification service, as Windows does; returns once
  // every callback has run.
  std::thread([jetzt] {
    for (auto* w : jetzt) w->rueckruf(w->kontext, nullptr, MibParameterNotification);
  }).join();
}

}  // namespace Win32Ersatz::Steuerung

DWORD NotifyUnicastIpAddressChange(ADDRESS_FAMILY family, PUNICAST_IPADDRESS_CHANGE_CALLBACK callback,
                                   PVOID callerContext, BOOLEAN initialNotification, HANDLE* notificationHandle) {
  if (callback == nullptr || notificationHandle == nullptr) return ERROR_INVALID_PARAMETER;
  if (family != AF_UNSPEC && family != AF_INET && family != AF_INET6) return ERROR_INVALID_PARAMETER;
  if (auto fehler = Win32Ersatz::injizierterFehler("NotifyUnicastIpAddressChange")) return static_cast<DWORD>(*fehler);
  auto* wache = new Adresswache;
  wache->rueckruf = callback;
  wache->kontext = callerContext;
  {
    std::lock_guard<std::mutex> g(listenSchloss());
    wachen().push_back(wache);
  }
  wache->faden = std::thread([wache, family, callback, callerContext, initialNotification] {
    auto vorher = adresstexte(family);
    if (initialNotification) callback(callerContext, nullptr, MibInitialNotification);
    std::unique_lock<std::mutex> l(wache->schloss);
    while (!wache->wecker.wait_for(l, std::chrono::milliseconds(500), [wache] { return wache->halt; })) {
      // Released while addresses are read and the callback runs, so that a cancelling thread can
      // set halt meanwhile; the next wait checks it before sleeping.
      l.unlock();
      auto jetzt = adresstexte(family);
      if (jetzt != vorher) {
        vorher = std::move(jetzt);
        callback(callerContext, nullptr, MibAddInstance);
      }
      l.lock();
    }
  });
  *notificationHandle = wache;
  return NO_ERROR;
}

// Returns success once the watch's thread has ended, so no callback runs afterwards and the caller
// may free the context. Call it from outside the callbacks, as it waits for them.
DWORD CancelMibChangeNotify2(HANDLE notificationHandle) {
  auto* wache = static_cast<Adresswache*>(notificationHandle);
  if (wache == nullptr) return ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::recursive_mutex> l(laufend());
    std::lock_guard<std::mutex> g(listenSchloss());
    auto& liste = wachen();
    // The pointer is only compared, not followed, until it is found here, so a handle that is not
    // in the list gives ERROR_INVALID_HANDLE.
    const auto it = std::find(liste.begin(), liste.end(), wache);
    if (it == liste.end()) return ERROR_INVALID_HANDLE;
    liste.erase(it);
  }
  {
    // Set under the lock so the change cannot fall between the thread's check of halt and its
    // going to sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> l(wache->schloss);
    wache->halt = true;
  }
  wache->wecker.notify_all();
  if (wache->faden.joinable()) wache->faden.join();
  delete wache;
  return NO_ERROR;
}
