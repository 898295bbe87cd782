#pragma once
// Conversions between the wire and the steering: a received input packet as
// an Eingabe, and the steering's Kante as the core's Edge.
#include <cstdint>
#include <optional>
#include <string_view>

#include "Trelvani/Domain/Edge.h"
#include "Trelvani/Protocol/EventPacket.h"
#include "TrelvaniFuehrung/Eingabe.h"

namespace TrelvaniLeitung::Nachrichten {

// Nothing for a payload that does not read and for kinds without an Eingabe.
std::optional<TrelvaniFuehrung::Eingabe> eingabe(const Trelvani::EventPacket& paket);

Trelvani::Edge edge(TrelvaniFuehrung::Kante k);
TrelvaniFuehrung::Kante kante(Trelvani::Edge e);
std::string_view name(TrelvaniFuehrung::Kante k);
std::optional<TrelvaniFuehrung::Kante> kante(std::uint8_t leitung);

}  // namespace TrelvaniLeitung::Nachrichten
