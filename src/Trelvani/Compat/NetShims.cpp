/*
 * Builds BSD-style interface, address, clock and yield calls from Windows ones. getifaddrs
 * flattens the system's adapter and address lists into one linked list that the caller returns to
 * freeifaddrs; nodes come from new, but names and addresses from malloc and calloc, so each part
 * needs its own release. The address text functions start Winsock through winsockBereit and then
 * forward to the global functions of the same name.
 */
#include "Trelvani/Compat/NetShims.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Trelvani/Text/Utf8.h"

namespace Trelvani::Compat {
namespace {

bool winsockBereit() {
  // The static's initializer runs once even with several threads calling, and its result is kept,
  // so a failed start is not tried again.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

char* copyText(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

std::string adapterName(const IP_ADAPTER_ADDRESSES& adapter) {
  if (adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK) return "lo0";
  std::string name = adapter.FriendlyName ? Text::utf8(adapter.FriendlyName) : std::string();
  if (name.rfind("vEthernet", 0) == 0) name = "vmenet:" + name;
  return name;
}

}  // namespace

int getifaddrs(ifaddrs** out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  ULONG size = 16384;
  std::vector<unsigned char> buffer(size);
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()),
                                  &size);
  // The system has put the needed size into `size`, so the call is repeated once with a buffer
  // that large. Any error left after that returns -1.
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(size, 0);
    rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()),
                              &size);
  }
  if (rc != NO_ERROR) return -1;

  ifaddrs* head = nullptr;
  // `tail` points at the link to fill next, so appending keeps the system's order without walking
  // the list.
  ifaddrs** tail = &head;
  for (auto* adapter = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); adapter; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_TUNNEL) continue;
    const std::string name = adapterName(*adapter);
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const int length = unicast->Address.iSockaddrLength;
      // The upper limit matches the 128-byte buffer that the address is copied into below.
      if (unicast->Address.lpSockaddr == nullptr || length < 1 || length > 128) continue;
      auto* node = new ifaddrs;
      node->ifa_name = copyText(name);
      // 65 is IFF_UP (1) plus IFF_RUNNING (64); adapters that are not up were skipped above.
      node->ifa_flags = 65;
      node->ifa_addr = static_cast<sockaddr*>(std::calloc(1, 128));
      // This node is not linked yet, so it is released by hand, and freeifaddrs takes the ones
      // before it. Freeing a null pointer does nothing.
      if (node->ifa_name == nullptr || node->ifa_addr == nullptr) {
        std::free(node->ifa_name);
        std::free(node->ifa_addr);
        delete node;
        freeifaddrs(head);
        return -1;
      }
      std::memcpy(node->ifa_addr, unicast->Address.lpSockaddr, static_cast<std::size_t>(length));
      *tail = node;
      tail = &node->ifa_next;
    }
  }
  *out = head;
  return 0;
}

void freeifaddrs(ifaddrs* list) {
  while (list) {
    // Read before the node is deleted, as the link goes with it.
    ifaddrs* next = list->ifa_next;
    std::free(list->ifa_name);
    std::free(list->ifa_addr);
    delete list;
    list = next;
  }
}

// Every family but IPv6 yields 16 here, while ss_len returns 0 for a family it does not know.
std::uint8_t sa_len(const sockaddr& address) { return address.sa_family == AF_INET6 ? 28 : 16; }

std::uint8_t ss_len(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return 16;
  if (address.ss_family == AF_INET6) return 28;
  return 0;
}

int getnameinfo(const sockaddr* address, socklen_t length, char* host, std::int32_t hostLength, char* service,
                std::int32_t serviceLength, int flags) {
  if (hostLength < 0 || serviceLength < 0) return EAI_FAIL;
  winsockBereit();
  return ::getnameinfo(address, length, host, static_cast<socklen_t>(hostLength), service,
                       static_cast<socklen_t>(serviceLength), flags);
}

const char* inet_ntop(int family, const void* source, char* destination, socklen_t size) {
  winsockBereit();
  return ::inet_ntop(family, source, destination, size);
}

int inet_pton(int family, const char* source, void* destination) {
  winsockBereit();
  return ::inet_pton(family, source, destination);
}

std::uint64_t clock_gettime_nsec_np(int) {
  ULONGLONG units = 0;
  QueryUnbiasedInterruptTimePrecise(&units);
  // The system counts in units of 100 ns: 10000000 units become 1000000000 ns, one second.
  return static_cast<std::uint64_t>(units) * 100u;
}

int sched_yield() {
  // Whether another thread actually ran is not reported; the result is 0 either way.
  SwitchToThread();
  return 0;
}

}  // namespace Trelvani::Compat
