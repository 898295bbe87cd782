#pragma once

namespace TrelvaniWindowsNetz::QuellstandRoh {

// The source revision the program was built from (empty when unknown).
extern const char* const wert;

}  // namespace TrelvaniWindowsNetz::QuellstandRoh
