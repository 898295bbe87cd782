/*
 * Wraps Winsock calls so that callers handle plain integers, spans and SocketAddress values. A
 * socket starts in oeffne, which first runs the process-wide Winsock start-up; the other socket
 * operations rely on that having happened. Addresses cross the boundary through a zeroed
 * sockaddr_storage, large enough for either family. Failures come back as -1, false, an empty
 * optional or ungueltig, and the sets of codes let a caller decide whether the socket can still be
 * used.
 */
#include "TrelvaniDraht/Netz/Plattform.h"

#include <Win32.h>

#include <array>
#include <cstring>
#include <mutex>

#include "Trelvani/Text/Utf8.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"

namespace TrelvaniDraht::Plattform {

static_assert(strom == SOCK_STREAM && datagramm == SOCK_DGRAM);
static_assert(lesbar == POLLRDNORM && schreibbar == POLLWRNORM);
static_assert(imGang == WSAEWOULDBLOCK && unterbrochen == WSAEINTR && abgebrochen == WSAECONNABORTED);
static_assert(zeitAbgelaufen == WSAETIMEDOUT);
static_assert(ebeneIPv6 == IPPROTO_IPV6);

namespace {

bool winsock = false;

SOCKET s(Handle h) { return static_cast<SOCKET>(h); }

}  // namespace

const std::set<std::int32_t>& lauscherTot() {
  static const std::set<std::int32_t> codes{WSAEBADF, WSAEINVAL, WSAENOTSOCK, WSANOTINITIALISED};
  return codes;
}
const std::set<std::int32_t>& handleUngueltig() {
  // Both codes are also in lauscherTot and steckdoseTot, so a caller has to ask here separately
  // before closing a finished socket.
  static const std::set<std::int32_t> codes{WSAEBADF, WSAENOTSOCK};
  return codes;
}
const std::set<std::int32_t>& steckdoseTot() {
  // Unlike lauscherTot, this set also holds WSAEINTR and WSAESHUTDOWN: an interrupted receive
  // counts as the end, not as a reason to try again.
  static const std::set<std::int32_t> codes{WSAEBADF,     WSANOTINITIALISED, WSAESHUTDOWN,
                                            WSAEINTR,     WSAEINVAL,         WSAENOTSOCK};
  return codes;
}
const std::set<std::int32_t>& datagrammVerloren() {
  // Empfangsverluste::art sorts these same three codes into its two kinds; a code added here only
  // would not be counted there.
  static const std::set<std::int32_t> codes{WSAEMSGSIZE, WSAECONNRESET, WSAENETRESET};
  return codes;
}

void bereite() {
  static std::once_flag einmal;
  // Threads that arrive during the start-up wait until it is done, so none opens a socket too
  // early.
  std::call_once(einmal, [] {
    WSADATA daten;
    winsock = WSAStartup(MAKEWORD(2, 2), &daten) == 0;
  });
}

std::string fehlertext(std::int32_t code) { return "Winsock " + std::to_string(code); }

Handle oeffne(std::int32_t familie, std::int32_t art, std::int32_t protokoll) {
  bereite();
  const SOCKET h = ::socket(familie, art, protokoll);
  // Mapped by hand because SOCKET is 32 bits wide in a 32-bit build, where a plain cast of
  // INVALID_SOCKET would not equal the 64-bit ungueltig.
  return h == INVALID_SOCKET ? ungueltig : static_cast<Handle>(h);
}

void schliesse(Handle h) { closesocket(s(h)); }
// Ends the traffic but keeps the handle; schliesse is still needed to release it.
void beendeBeideRichtungen(Handle h) { ::shutdown(s(h), SD_BOTH); }

bool nichtBlockierend(Handle h) {
  u_long an = 1;
  return ioctlsocket(s(h), FIONBIO, &an) == 0;
}

bool setze(Handle h, std::int32_t ebene, std::int32_t option, std::int32_t wert) {
  return setsockopt(s(h), ebene, option, reinterpret_cast<const char*>(&wert), static_cast<int>(sizeof wert)) == 0;
}

std::optional<std::int32_t> lies(Handle h, std::int32_t ebene, std::int32_t option) {
  std::int32_t wert = 0;
  socklen_t laenge = static_cast<socklen_t>(sizeof wert);
  if (getsockopt(s(h), ebene, option, reinterpret_cast<char*>(&wert), &laenge) != 0) return std::nullopt;
  return wert;
}

bool empfangsfrist(Handle h, std::int32_t ms) {
  // Windows takes a DWORD of milliseconds here, not a timeval: 1500 means one and a half seconds,
  // and 0 means no limit.
  const DWORD wert = static_cast<DWORD>(ms);
  return setsockopt(s(h), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wert), static_cast<int>(sizeof wert)) == 0;
}

// Has to come before bindeAdresse to take effect; it keeps other sockets from binding the same
// port, even with SO_REUSEADDR.
void portRegel(Handle h) { setze(h, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1); }

void ohneUDPAbrissmeldung(Handle h) {
  // By default Windows reports an ICMP "port unreachable" for an earlier send as WSAECONNRESET on
  // a later receive; FALSE switches that off.
  BOOL aus = FALSE;
  DWORD zurueck = 0;
  WSAIoctl(s(h), SIO_UDP_CONNRESET, &aus, sizeof aus, nullptr, 0, &zurueck, nullptr, nullptr);
}

std::int32_t anstehenderFehler(Handle h) {
  std::int32_t wert = 0;
  int laenge = sizeof wert;
  // Reading SO_ERROR also clears it, so a second call does not report the same error again.
  getsockopt(s(h), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&wert), &laenge);
  return wert;
}

void binde(Handle, const std::optional<std::string>& an) {
  if (!an || an->empty()) return;
  // The explicit 0 keeps NetzFehler from appending an unrelated last socket error.
  throw NetzFehler("Bindung an die Netzkarte " + *an + ": unter Windows nicht umgesetzt", 0);
}

void lebenszeichen(Handle h, std::int32_t ruhe, std::int32_t abstand, std::int32_t anzahl) {
  // With 60, 10 and 5, probing starts after 60 seconds of silence, repeats every 10 seconds and
  // gives up after 5 unanswered probes.
  setze(h, SOL_SOCKET, SO_KEEPALIVE, 1);
  setze(h, IPPROTO_TCP, TCP_KEEPIDLE, ruhe);
  setze(h, IPPROTO_TCP, TCP_KEEPINTVL, abstand);
  setze(h, IPPROTO_TCP, TCP_KEEPCNT, anzahl);
}

std::int32_t bindeAdresse(Handle h, const SocketAddress& adresse) {
  sockaddr_storage roh{};
  const auto laenge = adresse.toSystemRecord(&roh);
  return ::bind(s(h), reinterpret_cast<const sockaddr*>(&roh), static_cast<socklen_t>(laenge));
}

std::int32_t verbinde(Handle h, const SocketAddress& adresse) {
  sockaddr_storage roh{};
  const auto laenge = adresse.toSystemRecord(&roh);
  // On a non-blocking socket, -1 with imGang is the normal start of a connection, not a failure.
  return ::connect(s(h), reinterpret_cast<const sockaddr*>(&roh), static_cast<socklen_t>(laenge));
}

Angenommen nimmAn(Handle lauscher) {
  Angenommen ergebnis;
  sockaddr_storage roh{};
  socklen_t laenge = sizeof roh;
  const SOCKET h = ::accept(s(lauscher), reinterpret_cast<sockaddr*>(&roh), &laenge);
  ergebnis.fd = h == INVALID_SOCKET ? ungueltig : static_cast<Handle>(h);
  if (ergebnis.fd != ungueltig) ergebnis.adresse = SocketAddress::fromSystemRecord(&roh, static_cast<std::size_t>(laenge));
  return ergebnis;
}

std::optional<SocketAddress> eigeneAdresse(Handle h) {
  sockaddr_storage roh{};
  socklen_t laenge = sizeof roh;
  // Fails on a socket not yet bound; after binding to port 0 this yields the port the system
  // chose.
  if (::getsockname(s(h), reinterpret_cast<sockaddr*>(&roh), &laenge) != 0) return std::nullopt;
  return SocketAddress::fromSystemRecord(&roh, static_cast<std::size_t>(laenge));
}

Empfangen empfange(Handle h, std::span<std::uint8_t> puffer) {
  Empfangen ergebnis;
  sockaddr_storage roh{};
  socklen_t laenge = sizeof roh;
  ergebnis.n = ::recvfrom(s(h), reinterpret_cast<char*>(puffer.data()), static_cast<int>(puffer.size()), 0,
                          reinterpret_cast<sockaddr*>(&roh), &laenge);
  // Zero counts as success: an empty datagram is valid and has a sender. After an error the sender
  // stays at its default.
  if (ergebnis.n >= 0) ergebnis.absender = SocketAddress::fromSystemRecord(&roh, static_cast<std::size_t>(laenge));
  return ergebnis;
}

std::int64_t schaue(Handle h, std::span<std::uint8_t> puffer) {
  return ::recv(s(h), reinterpret_cast<char*>(puffer.data()), static_cast<int>(puffer.size()), MSG_PEEK);
}

std::int64_t bereit(Handle h) {
  u_long n = 0;
  if (ioctlsocket(s(h), FIONREAD, &n) != 0) return -1;
  return static_cast<std::int64_t>(n);
}

std::int64_t sende(Handle h, std::span<const std::uint8_t> bytes, const SocketAddress& an) {
  sockaddr_storage roh{};
  const auto laenge = an.toSystemRecord(&roh);
  return ::sendto(s(h), reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                  reinterpret_cast<const sockaddr*>(&roh), static_cast<socklen_t>(laenge));
}

std::int32_t warte(std::vector<Warteeintrag>& eintraege, std::int32_t ms) {
  // The receive loops wait on one or two sockets: no allocation for those.
  constexpr std::size_t wenige = 4;
  // Up to four entries stay on the stack; a fifth moves the whole list to the heap.
  std::array<WSAPOLLFD, wenige> klein{};
  std::vector<WSAPOLLFD> gross;
  WSAPOLLFD* roh = klein.data();
  if (eintraege.size() > wenige) {
    gross.resize(eintraege.size());
    roh = gross.data();
  }
  for (std::size_t i = 0; i < eintraege.size(); ++i) {
    roh[i].fd = s(eintraege[i].fd);
    roh[i].events = eintraege[i].events;
    roh[i].revents = 0;
  }
  // A negative ms waits without limit, 0 only looks.
  const std::int32_t bereit = WSAPoll(roh, static_cast<ULONG>(eintraege.size()), ms);
  for (std::size_t i = 0; i < eintraege.size(); ++i) eintraege[i].revents = roh[i].revents;
  return bereit;
}

// Windows has no SIGPIPE; sending on a broken connection simply returns an error.
void ohneSIGPIPE() {}

std::string rechnername() {
  DWORD n = 0;
  // Expected to fail: it only stores the size needed, including the closing zero. For "PC-7" that
  // is 5, the buffer gets 6, and the resize below cuts it to 4.
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &n);
  std::wstring puffer(static_cast<std::size_t>(n) + 1, L'\0');
  DWORD groesse = n + 1;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, puffer.data(), &groesse)) return "windows-pc";
  puffer.resize(std::wcslen(puffer.c_str()));
  return Trelvani::Text::utf8(puffer);
}

}  // namespace TrelvaniDraht::Plattform
