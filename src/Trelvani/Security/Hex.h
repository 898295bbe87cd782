#pragma once
// Hex text of byte strings: the stored form of pins, the short form of log
// lines, grouped fingerprints, and a tolerant parser.
#include <optional>
#include <string>
#include <string_view>

#include "Trelvani/Security/Crypto.h"

namespace Trelvani {

// Every byte as two lower-case hex digits.
std::string hexString(Crypto::ByteView bytes);
// hexString of the first 8 bytes (all of a shorter string).
std::string shortHex(Crypto::ByteView bytes);
// Groups of 4 bytes in hex joined by "-" ("01020304-05").
std::string fingerprintGroups(Crypto::ByteView bytes);
// Ignores white space, "-" and ":"; the rest must be pairs of hex digits.
// Text that is empty after that gives an empty byte string.
std::optional<Crypto::Bytes> dataFromHexString(std::string_view text);

}  // namespace Trelvani
