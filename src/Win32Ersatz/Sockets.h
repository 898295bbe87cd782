#pragma once
// ws2_32 socket calls over POSIX sockets. The BSD calls that Winsock shares
// (socket, bind, listen, accept, connect, send, recv, sendto, recvfrom,
// shutdown, getsockname, getpeername, getaddrinfo, getnameinfo) are the
// system's own; failures leave errno, which WSAGetLastError translates.
// Declared here are the calls Winsock has and POSIX lacks, and the option
// calls in their Winsock form, which also take the Windows option numbers.
#include <netinet/tcp.h>
#include <sys/types.h>

#include "Win32Ersatz/Typen.h"
#include "Win32Ersatz/Winsock.h"

typedef short SHORT;

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

// Winsock's exclusive address use. The stand-in's sockets never share a port
// anyway; on a stream socket the option also lets a listener bind its port
// again while old connections sit in TIME_WAIT, as Windows does (Linux
// SO_REUSEADDR underneath). On a datagram socket it has no effect.
#define SO_EXCLUSIVEADDRUSE ((int)(~SO_REUSEADDR))

#ifndef FIONBIO
#define FIONBIO ((long)0x8004667EL)
#endif

int closesocket(SOCKET s);
// FIONBIO only: a non-zero *argp makes the socket non-blocking.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);

// Level SOL_SOCKET or 0xFFFF (Windows), options by either numbering:
// Windows SO_KEEPALIVE 8, SO_ERROR 0x1007, SO_REUSEADDR 4, SO_RCVTIMEO 0x1006
// (given as a 4-byte DWORD of milliseconds, as Winsock takes it); at IPPROTO_TCP the
// Windows keep-alive options 3 (idle), 16 (count) and 17 (interval); at
// IPPROTO_IPV6 IPV6_V6ONLY 27. Anything else goes to the system unchanged.
int setsockopt(SOCKET s, int level, int option, const char* value, int length);
int getsockopt(SOCKET s, int level, int option, char* value, int* length);

typedef struct pollfd_ersatz {
  SOCKET fd;
  SHORT events;
  SHORT revents;
} WSAPOLLFD, *PWSAPOLLFD, *LPWSAPOLLFD;

// Winsock's poll event bits (not the POSIX values).
#define POLLRDNORM 0x0100
#define POLLRDBAND 0x0200
#define POLLIN (POLLRDNORM | POLLRDBAND)
#define POLLPRI 0x0400
#define POLLWRNORM 0x0010
#define POLLOUT (POLLWRNORM)
#define POLLWRBAND 0x0020
#define POLLERR 0x0001
#define POLLHUP 0x0002
#define POLLNVAL 0x0004

// The number of ready entries, 0 on timeout, SOCKET_ERROR on failure.
int WSAPoll(LPWSAPOLLFD fds, ULONG count, INT timeout);

typedef void* LPWSAOVERLAPPED;
typedef void (*LPWSAOVERLAPPED_COMPLETION_ROUTINE)(DWORD, DWORD, LPWSAOVERLAPPED, DWORD);
#define SIO_UDP_CONNRESET 0x9800000Cu
// SIO_UDP_CONNRESET only; POSIX datagram sockets that are not
// connected never report a peer's port-unreachable, so it has nothing to do.
// Other codes fail with WSAEINVAL.
int WSAIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength, LPDWORD returned,
             LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completion);

namespace Win32Ersatz {
// One datagram as recvfrom receives it on Windows, with what Linux tells
// beside it: a datagram longer than `length` fails with WSAEMSGSIZE (its
// beginning is in `buffer`), a receive time-out (SO_RCVTIMEO) fails with
// WSAETIMEDOUT. *ttl is the datagram's IP TTL when the socket asked for it
// (IP_RECVTTL), else -1. Linux only: Windows code calls recvfrom.
int empfangeDatagramm(SOCKET s, char* buffer, int length, sockaddr* from, int* fromLength, int* ttl);
}  // namespace Win32Ersatz
