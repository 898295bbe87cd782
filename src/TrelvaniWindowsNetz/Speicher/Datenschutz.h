#pragma once
// Sealing and unsealing with the signed-in user's data protection, through
// the C module.
#include <Win32Fehler.h>

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "Trelvani/Security/Crypto.h"

namespace TrelvaniWindowsNetz::Datenschutz {

// Mixed into every sealing of the identity key. Never change it: a key sealed
// with another purpose cannot be unsealed (ERROR_INVALID_DATA), which makes a
// new identity.
inline constexpr std::string_view zweckIdentitaet = "Trelvani.Schluessel1";
static_assert(zweckIdentitaet.size() == 20);

// Unseal codes that will not go away by trying again: the sealed data cannot
// be decrypted for this user.
bool dauerhaft(std::uint32_t code);

class Fehler : public Win32Fehler::Fehlschlag<> {
 public:
  using Fehlschlag::Fehlschlag;
};

// Throws Fehler ("Datenschutz versiegeln").
Trelvani::Crypto::Bytes versiegle(Trelvani::Crypto::ByteView daten, Trelvani::Crypto::ByteView zweck);
// Throws Fehler ("Datenschutz öffnen").
Trelvani::Crypto::SecretBytes oeffne(Trelvani::Crypto::ByteView daten, Trelvani::Crypto::ByteView zweck);
void nulle(std::span<std::uint8_t> daten);

}  // namespace TrelvaniWindowsNetz::Datenschutz
