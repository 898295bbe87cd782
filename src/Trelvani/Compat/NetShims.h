#pragma once
// BSD-style network and clock functions for the shared code, built on the
// Windows interfaces (through Win32.h): interface list, address texts, the
// monotonic clock that stops while the machine sleeps, and yielding.
#include <Win32.h>

#include <cstdint>

namespace Trelvani::Compat {

#ifndef F_OK
inline constexpr int F_OK = 0;
#endif
inline constexpr int CLOCK_UPTIME_RAW = 0;
#ifndef IFF_UP
inline constexpr int IFF_UP = 1;
#endif
#ifndef IFF_RUNNING
inline constexpr int IFF_RUNNING = 64;
#endif

// One node of the interface-address list; the node owns its name and its
// 128-byte zero-filled address buffer.
struct ifaddrs {
  ifaddrs* ifa_next = nullptr;
  char* ifa_name = nullptr;
  std::uint32_t ifa_flags = 0;
  sockaddr* ifa_addr = nullptr;
};

// The unicast addresses of every operational, non-tunnel adapter, one node
// per address in the system's order. The loopback is named "lo0"; Hyper-V
// switch adapters ("vEthernet …") are named "vmenet:" + their friendly name.
// 0 on success, -1 on failure (then *out is null).
int getifaddrs(ifaddrs** out);
void freeifaddrs(ifaddrs* list);

// Length fields that Windows' address records lack.
std::uint8_t sa_len(const sockaddr& address);
std::uint8_t ss_len(const sockaddr_storage& address);
inline constexpr std::uint8_t sin_len = 16;
inline constexpr std::uint8_t sin6_len = 28;

// The system calls, after making sure Winsock is started (once per process).
int getnameinfo(const sockaddr* address, socklen_t length, char* host, std::int32_t hostLength, char* service,
                std::int32_t serviceLength, int flags);
const char* inet_ntop(int family, const void* source, char* destination, socklen_t size);
int inet_pton(int family, const char* source, void* destination);

// Unbiased interrupt time in nanoseconds; the clock id is ignored.
std::uint64_t clock_gettime_nsec_np(int clock);
int sched_yield();

}  // namespace Trelvani::Compat
