// The mDNS decoder and the responder's judgements on what it decoded: no
// input may crash, read out of bounds or loop; a decoded message that can be
// encoded again decodes to itself (bar the PTR cache-flush bit).
#include <cstddef>
#include <cstdint>
#include <span>

#include "TrelvaniWindowsWerbung/Werbung/Mdns.h"
#include "TrelvaniWindowsWerbung/Werbung/MdnsAblauf.h"
#include "TrelvaniWindowsWerbung/Werbung/MdnsAntworter.h"

namespace Mdns = TrelvaniWindowsWerbung::Mdns;
using TrelvaniWindowsWerbung::MdnsAblauf;
using TrelvaniWindowsWerbung::MdnsAntworter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Mdns::verstoesse(bytes);
  Mdns::kopfUeblich(bytes);
  const auto nachricht = Mdns::zerlegt(bytes);
  if (!nachricht) return 0;
  try {
    // The encoder never writes the cache-flush bit on a PTR record.
    auto erwartet = *nachricht;
    for (auto* liste : {&erwartet.antworten, &erwartet.behoerde, &erwartet.zusatz}) {
      for (auto& e : *liste) {
        if (e.typ == Mdns::Typ::ptr) e.flush = false;
      }
    }
    const auto wieder = Mdns::kodiert(*nachricht);
    if (Mdns::zerlegt(wieder) != erwartet) __builtin_trap();
  } catch (const Mdns::Fehler&) {
    // Readable but not writable (a 256-byte name, an oversized message).
  }
  static const auto antworter = *MdnsAntworter::erzeuge("Werkbank-17008", "_trelvani-mess._tcp", "vm", 47391,
                                                        {{"role", "client"}, {"platform", "windows"}});
  antworter.antwort(*nachricht);
  antworter.streit(*nachricht);
  antworter.probenvergleich(*nachricht);
  // The schedule standing, then meeting the message.
  MdnsAblauf ablauf(antworter, 0.0, [](double von, double) { return von; });
  for (double t = 0.0; t <= 2.0; t += 0.25) {
    while (auto s = ablauf.faellig(t)) ablauf.erledigt(*s, true, t);
  }
  ablauf.empfangen(*nachricht, 3.0);
  ablauf.faellig(4.0);
  return 0;
}
