/*
 * Gives POSIX socket failures their Winsock codes and supplies the start-up and last-error calls.
 * An error has two possible sources: a code stored for the thread by WSASetLastError, which wins,
 * or else the thread's errno, translated only when asked for. Anything that changes errno between
 * the failure and WSAGetLastError therefore changes the answer.
 */
#include "Win32Ersatz/Winsock.h"

#include <csignal>
#include <cerrno>
#include <cstring>

#include "Win32Ersatz/Maschine.h"

namespace {
thread_local int gesetzterFehler = 0;  // 0: translate errno
}

namespace Win32Ersatz {
int winsockFehler(int e) {
  switch (e) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    // EWOULDBLOCK has the same value on Linux, so a label of its own would be a duplicate case.
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEWOULDBLOCK;  // a pending non-blocking connect, as Winsock reports it
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}
}  // namespace Win32Ersatz

int WSAStartup(WORD version, LPWSADATA data) {
  if (auto fehler = Win32Ersatz::injizierterFehler("WSAStartup")) return static_cast<int>(*fehler);
  if (data == nullptr) return WSAEFAULT;
  // The low byte is the major version: 0x0101 (1.1) is refused, 0x0002 (2.0) passes.
  if ((version & 0xFF) < 2) return WSAVERNOTSUPPORTED;
  std::signal(SIGPIPE, SIG_IGN);
  std::memset(data, 0, sizeof *data);
  data->wVersion = MAKEWORD(2, 2);
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  return 0;
}

int WSACleanup(void) { return 0; }

int WSAGetLastError(void) {
  if (gesetzterFehler != 0) {
    int fehler = gesetzterFehler;
    // Reading uses the stored code up: after WSASetLastError(10035) the first call returns 10035,
    // the next one the translated errno.
    gesetzterFehler = 0;
    return fehler;
  }
  return Win32Ersatz::winsockFehler(errno);
}

void WSASetLastError(int code) {
  gesetzterFehler = code;
  // A stored 0 means "use errno", so without this an old errno would still be reported.
  if (code == 0) errno = 0;
}
