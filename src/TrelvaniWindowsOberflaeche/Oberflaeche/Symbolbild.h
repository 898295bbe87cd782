#pragma once
// The tray icon's picture, drawn in code at any size: a green rounded face
// with two black screens; while waiting the right screen is only an outline.
#include <cstdint>
#include <vector>

namespace TrelvaniWindowsOberflaeche::Symbolbild {

inline constexpr std::uint32_t gruen = 0xFFC9F7A5;
inline constexpr std::uint32_t schwarz = 0xFF000000;

// `kante` x `kante` ARGB values, row by row from the top.
std::vector<std::uint32_t> pixel(int kante, bool verbunden);

}  // namespace TrelvaniWindowsOberflaeche::Symbolbild
