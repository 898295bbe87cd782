#pragma once
// Winsock 2.2 behind small socket operations, so that the socket, TLS and UDP
// code never calls Winsock directly. No operation retries, logs or throws
// (except binde); the caller reads WSAGetLastError right after a failure.
#include <Win32.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace TrelvaniDraht::Plattform {

using Handle = std::uint64_t;

inline constexpr Handle ungueltig = ~Handle{0};
inline constexpr std::int32_t strom = SOCK_STREAM;
inline constexpr std::int32_t datagramm = SOCK_DGRAM;
inline constexpr std::int16_t lesbar = POLLRDNORM;
inline constexpr std::int16_t schreibbar = POLLWRNORM;
inline constexpr std::int32_t imGang = WSAEWOULDBLOCK;
inline constexpr std::int32_t unterbrochen = WSAEINTR;
inline constexpr std::int32_t abgebrochen = WSAECONNABORTED;
inline constexpr std::int32_t keinGeraet = -1;  // never reported by Winsock
inline constexpr std::int32_t ebeneIPv6 = IPPROTO_IPV6;

// After a failed accept with one of these the listener is dead.
const std::set<std::int32_t>& lauscherTot();
// The handle itself is no longer a socket: it must not be closed again.
const std::set<std::int32_t>& handleUngueltig();
// A receiving socket with one of these is finished.
const std::set<std::int32_t>& steckdoseTot();

struct Angenommen {
  Handle fd = ungueltig;
  sockaddr_storage adresse{};
};
struct Empfangen {
  std::int64_t n = -1;
  sockaddr_storage absender{};
};

void bereite();  // Winsock start-up, once per process
std::string fehlertext(std::int32_t code);
inline bool gueltig(Handle h) { return h != ungueltig; }
Handle oeffne(std::int32_t familie, std::int32_t art, std::int32_t protokoll = 0);
void schliesse(Handle h);
void beendeBeideRichtungen(Handle h);
void nichtBlockierend(Handle h);
bool setze(Handle h, std::int32_t ebene, std::int32_t option, std::int32_t wert);
void portRegel(Handle h);
void ohneUDPAbrissmeldung(Handle h);
std::int32_t anstehenderFehler(Handle h);
// Binding to a named network card is not offered; any non-empty name throws.
void binde(Handle h, const std::optional<std::string>& an);
void lebenszeichen(Handle h, std::int32_t ruhe, std::int32_t abstand, std::int32_t anzahl);
std::int32_t bindeAdresse(Handle h, const sockaddr* adresse, int laenge);
std::int32_t verbinde(Handle h, const sockaddr* adresse, int laenge);
Angenommen nimmAn(Handle lauscher);
std::optional<sockaddr_storage> eigeneAdresse(Handle h);
Empfangen empfange(Handle h, std::span<std::uint8_t> puffer);
std::int64_t sende(Handle h, std::span<const std::uint8_t> bytes, const sockaddr_storage& an, int laenge);
std::int32_t warte(std::vector<WSAPOLLFD>& eintraege, std::int32_t ms);
void ohneSIGPIPE();
// Physical DNS host name, read afresh each time; "windows-pc" on failure.
std::string rechnername();

}  // namespace TrelvaniDraht::Plattform
