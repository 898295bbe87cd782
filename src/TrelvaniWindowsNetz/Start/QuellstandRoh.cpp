/*
 * Turns the TRELVANI_QUELLSTAND build macro into a linkable string, empty when undefined.
 */
#include "TrelvaniWindowsNetz/Start/QuellstandRoh.h"

#ifndef TRELVANI_QUELLSTAND
#define TRELVANI_QUELLSTAND ""
#endif

namespace TrelvaniWindowsNetz::QuellstandRoh {

const char* const wert = TRELVANI_QUELLSTAND;

}  // namespace TrelvaniWindowsNetz::QuellstandRoh
