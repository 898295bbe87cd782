#pragma once
// The ASCII labels that bind the hello, the pairing code and the UDP keys to
// the TLS session. Both roles use these; changing one breaks every peer.
#include <string_view>

namespace Trelvani::ProtocolLabels {

// TLS keying-material exporter label of the hello authentication (20 bytes).
inline constexpr std::string_view helloExporter = "EXPORTER-trelvani-v2";
// HKDF info and transcript prefix of the hello (8 bytes).
inline constexpr std::string_view helloHKDF = "tv-hello";
// HKDF info of the six-digit pairing code (5 bytes).
inline constexpr std::string_view pairingCode = "tv-pc";
// TLS keying-material exporter label of the UDP keys (24 bytes).
inline constexpr std::string_view udpExporter = "EXPORTER-trelvani-udp-v1";
// HKDF salt of the UDP key schedule (20 bytes).
inline constexpr std::string_view udpHKDFSalt = "trelvani-udp-salt-v1";

static_assert(helloExporter.size() == 20 && helloHKDF.size() == 8 && pairingCode.size() == 5 &&
              udpExporter.size() == 24 && udpHKDFSalt.size() == 20);

}  // namespace Trelvani::ProtocolLabels
