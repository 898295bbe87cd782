#pragma once
// The keyboard layouts behind Eingabe.h: scan code to virtual key and the
// characters of a key, for the layout in force.
#include <string>

#include "Win32Ersatz/Eingabe.h"

namespace Win32Ersatz {

inline constexpr std::uintptr_t hklUS = 0x04090409;
inline constexpr std::uintptr_t hklDeutsch = 0x04070407;

HKL geltendesLayout();
// Scan code (0xE0xx for E0 keys) to the left/right-distinguishing virtual key; 0 for none.
UINT vkAusScan(UINT scan, HKL layout);
// What the focused window receives for a key down, dead keys composed (the
// pending accent is kept between calls).
std::u16string tippe(UINT vk, UINT scan, const BYTE* keyState);
void vergissTotTaste();

}  // namespace Win32Ersatz
