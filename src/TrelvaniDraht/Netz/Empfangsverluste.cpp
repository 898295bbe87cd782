/*
 * Maps a receive error to a counter slot and tells the caller when that kind's log line is due.
 */
#include "TrelvaniDraht/Netz/Empfangsverluste.h"

#include <Win32.h>

namespace TrelvaniDraht {

std::optional<Empfangsverluste::Art> Empfangsverluste::art(std::int32_t code) {
  if (code == WSAEMSGSIZE) return Art::zuGross;
  if (code == WSAECONNRESET || code == WSAENETRESET) return Art::icmp;
  return std::nullopt;
}

bool Empfangsverluste::zaehle(Art art, std::uint64_t jetztNs) {
  const auto i = index(art);
  zahl_[i].fetch_add(1, std::memory_order_relaxed);
  auto& letzte = letzteZeileNs_[i];
  if (letzte && jetztNs - *letzte < taktNs) return false;
  // Moved only when a line is due, so a steady flood cannot keep postponing the next.
  letzte = jetztNs;
  return true;
}

}  // namespace TrelvaniDraht
