/*
 * Carries out Winsock calls on POSIX descriptors: a SOCKET is cast to the file descriptor, the
 * system call does the work, and numbers, structures and flags are converted on the way in and
 * out. Failures return SOCKET_ERROR and leave the reason in errno. Both option calls pass through
 * translate first, while the message receive function is handed out only as a pointer by WSAIoctl.
 * The system headers must come first, then the saved constants, then the #undefs and only then
 * Sockets.h, since both sides use the same macro names for different values.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace {
// The system's poll bits, taken before the Winsock names replace them.
constexpr short kSysIn = POLLIN, kSysOut = POLLOUT, kSysErr = POLLERR, kSysHup = POLLHUP, kSysNval = POLLNVAL;
// And the system's ioctl requests, before the Winsock numbers replace them.
constexpr unsigned long kSysFionread = FIONREAD, kSysFionbio = FIONBIO;
}  // namespace
#undef FIONREAD
#undef FIONBIO
#undef POLLRDNORM
#undef POLLRDBAND
#undef POLLIN
#undef POLLPRI
#undef POLLWRNORM
#undef POLLOUT
#undef POLLWRBAND
#undef POLLERR
#undef POLLHUP
#undef POLLNVAL

#include "Win32Ersatz/Sockets.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kWinSolSocket = 0xFFFF;

// Rewrites level and option in place to the system's numbers; pairs it does not know pass
// unchanged. False means exclusive address use, which has no system option of its own, so each
// caller must handle it.
bool translate(int& level, int& option) {
  if (level == kWinSolSocket || level == SOL_SOCKET) {
    const bool windowsLevel = level == kWinSolSocket;
    level = SOL_SOCKET;
    if (option == SO_EXCLUSIVEADDRUSE) return false;  // see setsockopt
    // Windows numbers are mapped only under the Windows level, because Linux gives the same
    // numbers other meanings: 4 under 0xFFFF becomes SO_REUSEADDR, while 4 under SOL_SOCKET stays
    // 4, which is SO_ERROR there.
    if (windowsLevel) {
      switch (option) {
        case 8: option = SO_KEEPALIVE; break;
        case 0x1007: option = SO_ERROR; break;
        case 4: option = SO_REUSEADDR; break;
        case 0x1006: option = SO_RCVTIMEO; break;
        default: break;
      }
    }
  } else if (level == IPPROTO_TCP) {
    // This level has the same number on both systems, so 3, 16 and 17 are taken in their Windows
    // sense whoever passes them.
    switch (option) {
      case 3: option = TCP_KEEPIDLE; break;
      case 16: option = TCP_KEEPCNT; break;
      case 17: option = TCP_KEEPINTVL; break;
      default: break;
    }
  } else if (level == IPPROTO_IPV6 && option == 27) {
    option = IPV6_V6ONLY;
  } else if (level == IPPROTO_IPV6 && option == IPV6_HOPLIMIT) {
    // Windows asks for the received hop limit with the control message's own name.
    option = IPV6_RECVHOPLIMIT;
  }
  return true;
}

}  // namespace

int closesocket(SOCKET s) { return ::close(static_cast<int>(s)) == 0 ? 0 : SOCKET_ERROR; }

int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
  const int fd = static_cast<int>(s);
  if ((cmd == FIONREAD || static_cast<unsigned long>(cmd) == kSysFionread) && argp != nullptr) {
    // The system writes an int here, so the count is taken in an int and widened instead of
    // passing argp through.
    int bereit = 0;
    if (::ioctl(fd, kSysFionread, &bereit) != 0) return SOCKET_ERROR;
    *argp = static_cast<u_long>(bereit);
    return 0;
  }
  // A FIONREAD with a null argp also ends up here and fails with EINVAL.
  if ((cmd != FIONBIO && static_cast<unsigned long>(cmd) != kSysFionbio) || argp == nullptr) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  // Reads the flags first so that only O_NONBLOCK changes and the descriptor's other status flags
  // survive.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return SOCKET_ERROR;
  const int wanted = *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) == 0 ? 0 : SOCKET_ERROR;
}

int setsockopt(SOCKET s, int level, int option, const char* value, int length) {
  if (value == nullptr || length < 0) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  if (!translate(level, option)) {
    // Exclusive address use. Windows binds a listening port again while
    // connections of an earlier listener sit in TIME_WAIT; Linux does so only
    // with SO_REUSEADDR, which on a stream socket still lets no second
    // listener share the port. A datagram socket keeps it off: there it
    // would let another socket share the port.
    int type = 0;
    socklen_t n = sizeof type;
    if (::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_TYPE, &type, &n) != 0) return SOCKET_ERROR;
    // Datagram sockets and values shorter than an int report success with nothing set.
    if (type != SOCK_STREAM || length < static_cast<int>(sizeof(int))) return 0;
    int an = 0;
    std::memcpy(&an, value, sizeof an);
    an = an != 0 ? 1 : 0;
    return ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_REUSEADDR, &an, sizeof an) == 0 ? 0 : SOCKET_ERROR;
  }
  // The length tells the two forms apart: a 4-byte value is Winsock's milliseconds, while a system
  // timeval is longer and goes through unchanged below. 1500 ms becomes 1 s and 500000 us; 0 gives
  // a zero timeval, which means no time-out.
  if (level == SOL_SOCKET && option == SO_RCVTIMEO && length == static_cast<int>(sizeof(DWORD))) {
    DWORD ms;
    std::memcpy(&ms, value, sizeof ms);
    const timeval zeit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    return ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &zeit, sizeof zeit) == 0 ? 0 : SOCKET_ERROR;
  }
  return ::setsockopt(static_cast<int>(s), level, option, static_cast<const void*>(value), static_cast<socklen_t>(length)) == 0 ? 0
                                                                                                   : SOCKET_ERROR;
}

int getsockopt(SOCKET s, int level, int option, char* value, int* length) {
  if (value == nullptr || length == nullptr || *length < 0) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  // Exclusive address use can be set but not queried.
  if (!translate(level, option)) {
    errno = ENOPROTOOPT;
    return SOCKET_ERROR;
  }
  socklen_t n = static_cast<socklen_t>(*length);
  if (::getsockopt(static_cast<int>(s), level, option, static_cast<void*>(value), &n) != 0) return SOCKET_ERROR;
  *length = static_cast<int>(n);
  // The system stores an errno value, but callers compare the result with Winsock codes, so it is
  // converted in place.
  if (level == SOL_SOCKET && option == SO_ERROR && n >= sizeof(int)) {
    int e;
    std::memcpy(&e, value, sizeof e);
    e = Win32Ersatz::winsockFehler(e);
    std::memcpy(value, &e, sizeof e);
  }
  return 0;
}

// Copies the entries into system pollfds, waits, and writes the results back in Winsock's bits. On
// failure the caller's revents stay as they were; on a time-out they are all cleared.
int WSAPoll(LPWSAPOLLFD fds, ULONG count, INT timeout) {
  if (fds == nullptr && count > 0) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  // The receive loops wait on one or two sockets: no allocation for those.
  constexpr ULONG kFew = 8;
  pollfd few[kFew];
  std::vector<pollfd> many;
  pollfd* sys = few;
  if (count > kFew) {
    many.resize(count);
    sys = many.data();
  }
  for (ULONG i = 0; i < count; ++i) {
    sys[i].fd = static_cast<int>(fds[i].fd);
    // Only the read and write bits are passed on; POLLPRI and POLLWRBAND are dropped. Errors and
    // hang-ups need no request, since poll reports them anyway.
    sys[i].events = static_cast<short>(((fds[i].events & (POLLRDNORM | POLLRDBAND)) ? kSysIn : 0) |
                                       ((fds[i].events & POLLWRNORM) ? kSysOut : 0));
    sys[i].revents = 0;
  }
  int ready;
  do {
    // Any negative timeout waits without limit. Only such a wait restarts after a signal, because
    // repeating a limited one would begin its full time again; that one fails with EINTR.
    ready = ::poll(sys, count, timeout < 0 ? -1 : timeout);
  } while (ready < 0 && errno == EINTR && timeout < 0);
  if (ready < 0) return SOCKET_ERROR;
  for (ULONG i = 0; i < count; ++i) {
    const short r = sys[i].revents;
    SHORT out = 0;
    // Readable data comes back as POLLRDNORM alone, so a request for POLLIN (0x0300) yields
    // 0x0100. Callers must test with & and not for equality. Data together with a hang-up gives
    // 0x0102.
    if (r & kSysIn) out |= POLLRDNORM;
    if (r & kSysOut) out |= POLLWRNORM;
    if (r & kSysErr) out |= POLLERR;
    if (r & kSysHup) out |= POLLHUP;
    if (r & kSysNval) out |= POLLNVAL;
    fds[i].revents = out;
  }
  return ready;
}

namespace {

bool gleicheGuid(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// The system's control messages, rewritten into Winsock's layout in `ziel`.
// False when one did not fit (the rest is left out).
bool uebertrageZusatz(msghdr& kopf, WSABUF& ziel) {
  // A null buffer counts as no room, so any control message then reports a misfit, while a
  // datagram without one still succeeds.
  const ULONG platz = ziel.buf ? ziel.len : 0;
  ULONG belegt = 0;
  bool passt = true;
  for (cmsghdr* c = CMSG_FIRSTHDR(&kopf); c != nullptr; c = CMSG_NXTHDR(&kopf, c)) {
    const size_t daten = c->cmsg_len - CMSG_LEN(0);
    // Checks the padded size before writing. With a 16-byte header, a 4-byte hop limit needs 16 +
    // 8 = 24 bytes, though its cmsg_len is 20; a 20-byte buffer is therefore refused.
    if (belegt + WSA_CMSG_SPACE(daten) > platz) {
      passt = false;
      break;
    }
    auto* w = reinterpret_cast<WSACMSGHDR*>(ziel.buf + belegt);
    w->cmsg_len = WSA_CMSG_LEN(daten);
    w->cmsg_level = c->cmsg_level;
    w->cmsg_type = c->cmsg_type;
    std::memcpy(WSA_CMSG_DATA(w), CMSG_DATA(c), daten);
    belegt += static_cast<ULONG>(WSA_CMSG_SPACE(daten));
  }
  // WSA_CMSG_NXTHDR ends its walk at this length, so it must be the bytes written and no longer
  // the capacity.
  ziel.len = belegt;
  return passt;
}

// Gathers the caller's buffers into one recvmsg call, then converts sender, control data and flags
// back. The dwFlags passed in are not read.
INT empfangeNachricht(SOCKET s, LPWSAMSG msg, LPDWORD received, LPWSAOVERLAPPED overlapped,
                      LPWSAOVERLAPPED_COMPLETION_ROUTINE completion) {
  if (overlapped != nullptr || completion != nullptr) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  if (msg == nullptr || (msg->dwBufferCount > 0 && msg->lpBuffers == nullptr)) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  constexpr ULONG kFew = 4;
  iovec few[kFew];
  std::vector<iovec> many;
  iovec* teile = few;
  if (msg->dwBufferCount > kFew) {
    many.resize(msg->dwBufferCount);
    teile = many.data();
  }
  for (ULONG i = 0; i < msg->dwBufferCount; ++i) teile[i] = {msg->lpBuffers[i].buf, msg->lpBuffers[i].len};
  // Room for every control message a datagram socket may ask for.
  alignas(cmsghdr) char zusatz[256];
  msghdr kopf{};
  kopf.msg_name = msg->name;
  kopf.msg_namelen = msg->name && msg->namelen > 0 ? static_cast<socklen_t>(msg->namelen) : 0;
  kopf.msg_iov = teile;
  kopf.msg_iovlen = msg->dwBufferCount;
  kopf.msg_control = zusatz;
  kopf.msg_controllen = sizeof zusatz;
  const ssize_t n = ::recvmsg(static_cast<int>(s), &kopf, 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) errno = ETIMEDOUT;  // the SO_RCVTIMEO time-out, as Winsock reports it
    return SOCKET_ERROR;
  }
  if (msg->name) msg->namelen = static_cast<INT>(kopf.msg_namelen);
  msg->dwFlags = 0;
  // Control data can be cut twice, by the system at the local array or by the caller's Control
  // buffer, and either sets MSG_CTRUNC. The conversion stands first in the condition so that it
  // runs in every case.
  if (!uebertrageZusatz(kopf, msg->Control) || (kopf.msg_flags & MSG_CTRUNC)) msg->dwFlags |= MSG_CTRUNC;
  if (received) *received = static_cast<DWORD>(n);
  // Checked last, so the sender, control data and *received are already filled in when the call
  // fails. A 1500-byte datagram read into 1000 bytes sets *received to 1000 and fails with
  // EMSGSIZE.
  if (kopf.msg_flags & MSG_TRUNC) {
    msg->dwFlags |= MSG_TRUNC;
    errno = EMSGSIZE;
    return SOCKET_ERROR;
  }
  return 0;
}

}  // namespace

int WSAIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength, LPDWORD returned,
             LPWSAOVERLAPPED, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  if (code != SIO_UDP_CONNRESET && code != SIO_GET_EXTENSION_FUNCTION_POINTER) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  int type = 0;
  socklen_t n = sizeof type;
  // Also serves as the check that s is an open socket, so even SIO_UDP_CONNRESET, which does
  // nothing else, fails on a bad descriptor.
  if (::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_TYPE, &type, &n) != 0) return SOCKET_ERROR;
  if (returned) *returned = 0;
  if (code == SIO_UDP_CONNRESET) return 0;
  if (in == nullptr || out == nullptr || inLength < sizeof(GUID) || outLength < sizeof(LPFN_WSARECVMSG)) {
    errno = EFAULT;
    return SOCKET_ERROR;
  }
  GUID gefragt;
  // Copied out because the caller's untyped buffer need not be aligned for a GUID; the pointer
  // goes back the same way.
  std::memcpy(&gefragt, in, sizeof gefragt);
  const GUID recvMsg = WSAID_WSARECVMSG;
  if (!gleicheGuid(gefragt, recvMsg)) {
    errno = EINVAL;
    return SOCKET_ERROR;
  }
  const LPFN_WSARECVMSG funktion = &empfangeNachricht;
  std::memcpy(out, &funktion, sizeof funktion);
  if (returned) *returned = sizeof funktion;
  return 0;
}
