#pragma once
// Encoders of single DER elements and the object identifiers of a
// self-signed ECDSA P-256 certificate. Each returns a new byte array.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "Trelvani/Security/Crypto.h"

namespace Trelvani::DER {

using Crypto::Bytes;
using Crypto::ByteView;

Bytes length(std::size_t n);
Bytes tlv(std::uint8_t tag, ByteView content);
Bytes sequence(const std::vector<Bytes>& parts);
Bytes set(const std::vector<Bytes>& parts);  // in the given order, not sorted
Bytes octetString(ByteView bytes);
Bytes oid(ByteView contentOctets);
Bytes utf8String(std::string_view text);
Bytes boolean(bool flag);
Bytes null();
Bytes bitString(ByteView bytes);  // no unused bits
// A named bit list as KeyUsage uses it; bit numbers are not negative.
Bytes namedBits(const std::vector<int>& bits);
// Big-endian unsigned magnitude, made minimal.
Bytes integer(ByteView magnitude);
Bytes integer(std::uint64_t value);
Bytes explicitTagged(std::uint8_t number, ByteView content);   // 0xA0 | number
Bytes implicitPrimitive(std::uint8_t number, ByteView content);  // 0x80 | number
// "yyMMddHHmmssZ" in UTC.
Bytes utcTime(std::chrono::system_clock::time_point date);

// Content octets (no identifier, no length).
namespace OID {
extern const Bytes ecPublicKey;      // 1.2.840.10045.2.1
extern const Bytes prime256v1;       // 1.2.840.10045.3.1.7
extern const Bytes ecdsaWithSHA256;  // 1.2.840.10045.4.3.2
extern const Bytes commonName;       // 2.5.4.3
extern const Bytes organizationName; // 2.5.4.10
extern const Bytes extSubjectKeyId;  // 2.5.29.14
extern const Bytes extKeyUsage;      // 2.5.29.15
extern const Bytes extSAN;           // 2.5.29.17
extern const Bytes extBasicConstr;   // 2.5.29.19
extern const Bytes extExtKeyUsage;   // 2.5.29.37
extern const Bytes ekuServerAuth;    // 1.3.6.1.5.5.7.3.1
extern const Bytes ekuClientAuth;    // 1.3.6.1.5.5.7.3.2
}  // namespace OID

}  // namespace Trelvani::DER
