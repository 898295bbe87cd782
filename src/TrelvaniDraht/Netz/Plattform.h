#pragma once
// Winsock 2.2 behind small socket operations, so that the socket, TLS and UDP
// code never calls Winsock directly. No operation retries, logs or throws
// (except binde); the caller reads WSAGetLastError right after a failure.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Trelvani/Network/SocketAddress.h"

namespace TrelvaniDraht::Plattform {

using Handle = std::uint64_t;
using Trelvani::SocketAddress;

inline constexpr Handle ungueltig = ~Handle{0};
// The system's values, so that callers need no Windows header; Plattform.cpp
// checks each against its SDK name when it compiles.
inline constexpr std::int32_t strom = 1;              // SOCK_STREAM
inline constexpr std::int32_t datagramm = 2;          // SOCK_DGRAM
inline constexpr std::int16_t lesbar = 0x0100;        // POLLRDNORM
inline constexpr std::int16_t schreibbar = 0x0010;    // POLLWRNORM
inline constexpr std::int32_t imGang = 10035;         // WSAEWOULDBLOCK
inline constexpr std::int32_t unterbrochen = 10004;   // WSAEINTR
inline constexpr std::int32_t abgebrochen = 10053;    // WSAECONNABORTED
inline constexpr std::int32_t zeitAbgelaufen = 10060; // WSAETIMEDOUT
inline constexpr std::int32_t keinGeraet = -1;        // never reported by Winsock
inline constexpr std::int32_t ebeneIPv6 = 41;         // IPPROTO_IPV6

// After a failed accept with one of these the listener is dead.
const std::set<std::int32_t>& lauscherTot();
// The handle itself is no longer a socket: it must not be closed again.
const std::set<std::int32_t>& handleUngueltig();
// A receiving socket with one of these is finished.
const std::set<std::int32_t>& steckdoseTot();
// A datagram receive that failed with one of these lost that one datagram
// (too large for the buffer, or an ICMP report for an earlier send); the
// socket itself is fine.
const std::set<std::int32_t>& datagrammVerloren();

struct Angenommen {
  Handle fd = ungueltig;
  SocketAddress adresse;
};
struct Empfangen {
  std::int64_t n = -1;
  SocketAddress absender;
};
// One socket to wait for: `events` asked (lesbar, schreibbar), `revents`
// what happened, in Winsock's poll bits.
struct Warteeintrag {
  Handle fd = ungueltig;
  std::int16_t events = 0;
  std::int16_t revents = 0;
};

void bereite();  // Winsock start-up, once per process
std::string fehlertext(std::int32_t code);
inline bool gueltig(Handle h) { return h != ungueltig; }
Handle oeffne(std::int32_t familie, std::int32_t art, std::int32_t protokoll = 0);
void schliesse(Handle h);
void beendeBeideRichtungen(Handle h);
bool nichtBlockierend(Handle h);  // false when the system refused
bool setze(Handle h, std::int32_t ebene, std::int32_t option, std::int32_t wert);
// An integer option's value; none when the system refused.
std::optional<std::int32_t> lies(Handle h, std::int32_t ebene, std::int32_t option);
// A receive on the blocking socket waits at most `ms`, then fails with
// zeitAbgelaufen (or imGang). False when the system refused.
bool empfangsfrist(Handle h, std::int32_t ms);
void portRegel(Handle h);
void ohneUDPAbrissmeldung(Handle h);
std::int32_t anstehenderFehler(Handle h);
// Binding to a named network card is not offered; any non-empty name throws.
void binde(Handle h, const std::optional<std::string>& an);
void lebenszeichen(Handle h, std::int32_t ruhe, std::int32_t abstand, std::int32_t anzahl);
// The system's record length follows from the family (IPv4 or IPv6).
std::int32_t bindeAdresse(Handle h, const SocketAddress& adresse);
std::int32_t verbinde(Handle h, const SocketAddress& adresse);
Angenommen nimmAn(Handle lauscher);
std::optional<SocketAddress> eigeneAdresse(Handle h);
Empfangen empfange(Handle h, std::span<std::uint8_t> puffer);
// Looks at what has arrived on a stream socket without taking it (recv with
// MSG_PEEK): the byte count, 0 when the peer closed, -1 on error.
std::int64_t schaue(Handle h, std::span<std::uint8_t> puffer);
// The bytes that have arrived and are unread; -1 on error (WSAGetLastError).
std::int64_t bereit(Handle h);
std::int64_t sende(Handle h, std::span<const std::uint8_t> bytes, const SocketAddress& an);
// WSAPoll over all entries; the number ready, 0 on timeout, -1 on error.
std::int32_t warte(std::vector<Warteeintrag>& eintraege, std::int32_t ms);
void ohneSIGPIPE();
// Physical DNS host name, read afresh each time; "windows-pc" on failure.
std::string rechnername();

}  // namespace TrelvaniDraht::Plattform
