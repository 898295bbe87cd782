/*
 * Lets any thread end another's poll: wecke queues a one-byte datagram on the socket's own
 * address, which keeps the handle readable until leere has drained it.
 */
#include "TrelvaniDraht/Netz/Wecker.h"

#include <Win32.h>

#include <cstdint>

namespace TrelvaniDraht {

std::optional<Wecker> Wecker::erzeuge() {
  Plattform::bereite();
  const auto h = Plattform::oeffne(AF_INET, Plattform::datagramm, 0);
  if (!Plattform::gueltig(h)) return std::nullopt;
  if (Plattform::bindeAdresse(h, Trelvani::SocketAddress::ipv4({127, 0, 0, 1}, 0)) != 0) {
    Plattform::schliesse(h);
    return std::nullopt;
  }
  // Port 0 left the choice to the system, so the real address must be read back before connecting
  // to it.
  const auto eigene = Plattform::eigeneAdresse(h);
  if (!eigene || eigene->family != Trelvani::SocketAddress::Family::ipv4) {
    Plattform::schliesse(h);
    return std::nullopt;
  }
  if (Plattform::verbinde(h, *eigene) != 0) {
    Plattform::schliesse(h);
    return std::nullopt;
  }
  // Without this, leere would block once the queue is empty.
  Plattform::nichtBlockierend(h);
  Wecker wecker;
  wecker.lesen = h;
  wecker.schreiben = h;
  return wecker;
}

void Wecker::wecke() const {
  const char byte = 0x01;
  ::send(static_cast<SOCKET>(schreiben), &byte, 1, 0);
}

void Wecker::leere() const {
  char puffer[64];
  while (::recv(static_cast<SOCKET>(lesen), puffer, static_cast<int>(sizeof puffer), 0) >= 1) {
  }
}

void Wecker::schliesse() const { Plattform::schliesse(lesen); }

}  // namespace TrelvaniDraht
