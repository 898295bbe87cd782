/*
 * Names the numeric codes that the key steering puts into its steps, so host keys, layouts and the
 * injector agree on one numbering. The values are those of the Linux kernel's input interface and
 * must not be renumbered. A key code stands for a physical position named after the US layout, not
 * for a character: code 21 is called Y but types z on a German layout.
 */
#pragma once
// The Linux input event codes the steering speaks internally: `Taste` for
// keys, `Evdev` for pointer buttons and the wheel unit.
#include <cstdint>

namespace TrelvaniFuehrung {

namespace Evdev {
// Buttons share one number space with the keys. They start at 272, above the highest registered
// key code of 248, so the two ranges cannot collide.
inline constexpr std::uint16_t BTN_LEFT = 272;
inline constexpr std::uint16_t BTN_RIGHT = 273;
inline constexpr std::uint16_t BTN_MIDDLE = 274;
inline constexpr std::uint16_t BTN_SIDE = 275;
inline constexpr std::uint16_t BTN_EXTRA = 276;
// Wheel units per detent of the high-resolution wheel axes.
inline constexpr std::int32_t radEinheitenJeRaste = 120;
}  // namespace Evdev

namespace Taste {
using Code = std::uint16_t;
// The digit row runs from 1 to 9 and then 0, so N0 is 11 and a digit's code cannot be computed by
// adding the digit to N0.
inline constexpr Code ESC = 1, N1 = 2, N2 = 3, N3 = 4, N4 = 5, N5 = 6, N6 = 7, N7 = 8, N8 = 9, N9 = 10, N0 = 11;
inline constexpr Code MINUS = 12, EQUAL = 13, BACKSPACE = 14, TAB = 15;
inline constexpr Code Q = 16, W = 17, E = 18, R = 19, T = 20, Y = 21, U = 22, I = 23, O = 24, P = 25;
inline constexpr Code LEFTBRACE = 26, RIGHTBRACE = 27, ENTER = 28, LEFTCTRL = 29;
inline constexpr Code A = 30, S = 31, D = 32, F = 33, G = 34, H = 35, J = 36, K = 37, L = 38;
inline constexpr Code SEMICOLON = 39, APOSTROPHE = 40, GRAVE = 41, LEFTSHIFT = 42, BACKSLASH = 43;
inline constexpr Code Z = 44, X = 45, C = 46, V = 47, B = 48, N = 49, M = 50;
inline constexpr Code COMMA = 51, DOT = 52, SLASH = 53, RIGHTSHIFT = 54, KPASTERISK = 55, LEFTALT = 56, SPACE = 57,
                   CAPSLOCK = 58;
inline constexpr Code F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66, F9 = 67, F10 = 68;
// A keypad code is the same with Num Lock on or off; the target decides whether it types a digit
// or navigates.
inline constexpr Code KP7 = 71, KP8 = 72, KP9 = 73, KPMINUS = 74, KP4 = 75, KP5 = 76, KP6 = 77, KPPLUS = 78, KP1 = 79,
                   KP2 = 80, KP3 = 81, KP0 = 82, KPDOT = 83;
inline constexpr Code K102ND = 86, F11 = 87, F12 = 88, KPENTER = 96, RIGHTCTRL = 97, KPSLASH = 98, RIGHTALT = 100;
inline constexpr Code HOME = 102, UP = 103, PAGEUP = 104, LEFT = 105, RIGHT = 106, END = 107, DOWN = 108,
                   PAGEDOWN = 109, DELETE = 111, KPEQUAL = 117, LEFTMETA = 125, RIGHTMETA = 126;
inline constexpr Code RO = 89, KPJPCOMMA = 95, INSERT = 110, MUTE = 113, VOLUMEDOWN = 114, VOLUMEUP = 115;
inline constexpr Code HANGEUL = 122, HANJA = 123, YEN = 124, COMPOSE = 127;
inline constexpr Code NEXTSONG = 163, PLAYPAUSE = 164, PREVIOUSSONG = 165;
inline constexpr Code F13 = 183, F14 = 184, F15 = 185, F16 = 186, F17 = 187, F18 = 188, F19 = 189, F20 = 190;
inline constexpr Code BRIGHTNESSDOWN = 224, BRIGHTNESSUP = 225, KBDILLUMTOGGLE = 228, KBDILLUMDOWN = 229,
                   KBDILLUMUP = 230;
// The highest key code a target keyboard device registers.
inline constexpr Code hoechsteAngemeldete = 248;
}  // namespace Taste

}  // namespace TrelvaniFuehrung
