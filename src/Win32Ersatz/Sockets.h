#pragma once
// ws2_32 socket calls over POSIX sockets. The BSD calls that Winsock shares
// (socket, bind, listen, accept, connect, send, recv, sendto, shutdown,
// getsockname, getpeername, getaddrinfo, getnameinfo) are the system's own;
// failures leave errno, which WSAGetLastError translates.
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

// The bytes that a receive would return now (on a stream socket: all that
// has arrived and is unread).
#ifndef FIONREAD
#define FIONREAD ((long)0x4004667FL)
#endif

int closesocket(SOCKET s);
// FIONBIO: a non-zero *argp makes the socket non-blocking. FIONREAD: *argp
// gets the bytes ready to be read.
int ioctlsocket(SOCKET s, long cmd, u_long* argp);

// Level SOL_SOCKET or 0xFFFF (Windows), options by either numbering:
// Windows SO_KEEPALIVE 8, SO_ERROR 0x1007, SO_REUSEADDR 4, SO_RCVTIMEO 0x1006
// (given as a 4-byte DWORD of milliseconds, as Winsock takes it); at IPPROTO_TCP the
// Windows keep-alive options 3 (idle), 16 (count) and 17 (interval); at
// IPPROTO_IPV6 IPV6_V6ONLY 27, and IPV6_HOPLIMIT, which asks for the hop
// limit of received datagrams as on Windows. Anything else goes to the
// system unchanged.
int setsockopt(SOCKET s, int level, int option, const char* value, int length);
int getsockopt(SOCKET s, int level, int option, char* value, int* length);

// recvfrom as Winsock's: a datagram longer than `len` fails with WSAEMSGSIZE
// and is gone (its beginning is in the buffer), where the system's would cut
// it silently. The sender's record length as the system gives it.
int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, socklen_t* fromlen);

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
#define SIO_GET_EXTENSION_FUNCTION_POINTER 0xC8000006u

// SIO_UDP_CONNRESET: POSIX datagram sockets that are not connected never
// report a peer's port-unreachable, so it has nothing to do.
// SIO_GET_EXTENSION_FUNCTION_POINTER: `in` holds a GUID; the one known is
// WSAID_WSARECVMSG, whose function pointer goes to `out`.
// Other codes and GUIDs fail with WSAEINVAL.
int WSAIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength, LPDWORD returned,
             LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completion);

typedef struct _WSABUF {
  ULONG len;
  char* buf;
} WSABUF, *LPWSABUF;

typedef struct _WSAMSG {
  struct sockaddr* name;
  INT namelen;
  LPWSABUF lpBuffers;
  ULONG dwBufferCount;
  WSABUF Control;
  ULONG dwFlags;
} WSAMSG, *PWSAMSG, *LPWSAMSG;

// One control message in Winsock's layout: the header, then the data at the
// next 8-byte boundary. Levels and types are the system's names (IPPROTO_IP
// with IP_TTL, IPPROTO_IPV6 with IPV6_HOPLIMIT, ...).
typedef struct _WSACMSGHDR {
  size_t cmsg_len;
  INT cmsg_level;
  INT cmsg_type;
} WSACMSGHDR, *PWSACMSGHDR, *LPWSACMSGHDR;

#define WSA_CMSG_AUSRICHTUNG_(length) (((length) + 7u) & ~(size_t)7u)
#define WSA_CMSG_FIRSTHDR(msg) \
  (((msg)->Control.len >= sizeof(WSACMSGHDR)) ? (LPWSACMSGHDR)(void*)(msg)->Control.buf : (LPWSACMSGHDR)NULL)
#define WSA_CMSG_NXTHDR(msg, cmsg)                                                                      \
  (!(cmsg) ? WSA_CMSG_FIRSTHDR(msg)                                                                     \
           : (((unsigned char*)(cmsg) + WSA_CMSG_AUSRICHTUNG_((cmsg)->cmsg_len) + sizeof(WSACMSGHDR) >  \
               (unsigned char*)(msg)->Control.buf + (msg)->Control.len)                                 \
                  ? (LPWSACMSGHDR)NULL                                                                  \
                  : (LPWSACMSGHDR)(void*)((unsigned char*)(cmsg) + WSA_CMSG_AUSRICHTUNG_((cmsg)->cmsg_len))))
#define WSA_CMSG_DATA(cmsg) ((unsigned char*)(cmsg) + WSA_CMSG_AUSRICHTUNG_(sizeof(WSACMSGHDR)))
#define WSA_CMSG_SPACE(length) (WSA_CMSG_AUSRICHTUNG_(sizeof(WSACMSGHDR)) + WSA_CMSG_AUSRICHTUNG_(length))
#define WSA_CMSG_LEN(length) (WSA_CMSG_AUSRICHTUNG_(sizeof(WSACMSGHDR)) + (length))

// Receives one datagram (blocking; overlapped use fails with WSAEINVAL) into
// the buffers of `msg`, its sender into msg->name (namelen updated) and the
// control messages the socket asked for (IP_RECVTTL at IPPROTO_IP,
// IPV6_HOPLIMIT at IPPROTO_IPV6) into msg->Control, whose len becomes the
// bytes written; MSG_CTRUNC in dwFlags when they did not all fit. 0 with
// *received set on success. A datagram longer than the buffers fails with
// WSAEMSGSIZE and MSG_TRUNC in dwFlags (its beginning is in the buffers, its
// control data in Control); a receive time-out (SO_RCVTIMEO) fails with
// WSAETIMEDOUT.
typedef INT (*LPFN_WSARECVMSG)(SOCKET s, LPWSAMSG msg, LPDWORD received, LPWSAOVERLAPPED overlapped,
                               LPWSAOVERLAPPED_COMPLETION_ROUTINE completion);
#define WSAID_WSARECVMSG {0xf689d7c8, 0x6f1f, 0x436b, {0x8a, 0x53, 0xe5, 0x4f, 0xe3, 0x51, 0xc3, 0x22}}
