/*
 * Seals and unseals bytes through one shared helper that is given the C module's function for the
 * wanted direction. The helper turns a failure into an exception carrying the module's code, which
 * dauerhaft later sorts into lasting or passing. The same purpose bytes must be given for sealing
 * and unsealing.
 */
#include "TrelvaniWindowsNetz/Speicher/Datenschutz.h"

#include <Win32.h>

#include "CTRWinSchutz/CTRWinSchutz.h"

namespace TrelvaniWindowsNetz::Datenschutz {

bool dauerhaft(std::uint32_t code) { return code == ERROR_INVALID_DATA; }
namespace {

using Trelvani::Crypto::ByteView;
using Funktion = std::uint32_t (*)(const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t,
                                   std::uint8_t**, std::size_t*);

// Calls one direction of the C module and takes its buffer over (released,
// zeroed, by trws_frei on every path).
Trelvani::Crypto::SecretBytes rufe(const char* was, ByteView daten, ByteView zweck, Funktion funktion) {
  std::uint8_t* puffer = nullptr;
  std::size_t laenge = 0;
  const std::uint32_t code = funktion(daten.data(), daten.size(), zweck.data(), zweck.size(), &puffer, &laenge);
  if (code != 0 || puffer == nullptr) {
    trws_frei(puffer, laenge);
    throw Fehler(std::string("Datenschutz ") + was, code);
  }
  // Copied into memory that is zeroed when released, before the module's own buffer goes back.
  Trelvani::Crypto::SecretBytes ergebnis(ByteView(puffer, laenge));
  trws_frei(puffer, laenge);
  return ergebnis;
}

}  // namespace

Trelvani::Crypto::Bytes versiegle(ByteView daten, ByteView zweck) {
  const auto siegel = rufe("versiegeln", daten, zweck, trws_versiegle);
  // Sealed data is no secret, so it may leave in ordinary bytes.
  return Trelvani::Crypto::Bytes(siegel.view().begin(), siegel.view().end());
}

Trelvani::Crypto::SecretBytes oeffne(ByteView daten, ByteView zweck) {
  return rufe("öffnen", daten, zweck, trws_oeffne);
}

void nulle(std::span<std::uint8_t> daten) { Trelvani::Crypto::cleanse(daten.data(), daten.size()); }

}  // namespace TrelvaniWindowsNetz::Datenschutz
