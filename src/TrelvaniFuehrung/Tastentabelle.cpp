/*
 * Translates host key numbers into evdev codes through constant tables, with one path for ordinary
 * keys and another for special keys. Ordinary codes go through a sorted array, except the two
 * whose meaning depends on the keyboard build, which are decided in code. The enumerating
 * functions therefore have to add those two by hand to whatever they read from the array. The sets
 * and maps handed out by reference are built on first use and then stay unchanged for the life of
 * the program.
 */
#include "TrelvaniFuehrung/Tastentabelle.h"

#include <algorithm>
#include <array>
#include <utility>

#include "TrelvaniFuehrung/Evdev.h"

namespace TrelvaniFuehrung {

namespace {

using namespace Taste;

// The host's key positions; 0x0A and 0x32 are placed by the build.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 116> grund{{
    {0x00, A},         {0x01, S},          {0x02, D},          {0x03, F},         {0x04, H},
    {0x05, G},         {0x06, Z},          {0x07, X},          {0x08, C},         {0x09, V},
    {0x0B, B},         {0x0C, Q},          {0x0D, W},          {0x0E, E},         {0x0F, R},
    {0x10, Y},         {0x11, T},          {0x12, N1},         {0x13, N2},        {0x14, N3},
    {0x15, N4},        {0x16, N6},         {0x17, N5},         {0x18, EQUAL},     {0x19, N9},
    {0x1A, N7},        {0x1B, MINUS},      {0x1C, N8},         {0x1D, N0},        {0x1E, RIGHTBRACE},
    {0x1F, O},         {0x20, U},          {0x21, LEFTBRACE},  {0x22, I},         {0x23, P},
    {0x24, ENTER},     {0x25, L},          {0x26, J},          {0x27, APOSTROPHE}, {0x28, K},
    {0x29, SEMICOLON}, {0x2A, BACKSLASH},  {0x2B, COMMA},      {0x2C, SLASH},     {0x2D, N},
    {0x2E, M},         {0x2F, DOT},        {0x30, TAB},        {0x31, SPACE},     {0x33, BACKSPACE},
    {0x35, ESC},       {0x36, RIGHTMETA},  {0x37, LEFTMETA},   {0x38, LEFTSHIFT}, {0x39, CAPSLOCK},
    {0x3A, LEFTALT},   {0x3B, LEFTCTRL},   {0x3C, RIGHTSHIFT}, {0x3D, RIGHTALT},  {0x3E, RIGHTCTRL},
    {0x40, F17},       {0x41, KPDOT},      {0x43, KPASTERISK}, {0x45, KPPLUS},    {0x48, VOLUMEUP},
    {0x49, VOLUMEDOWN}, {0x4A, MUTE},      {0x4B, KPSLASH},    {0x4C, KPENTER},   {0x4E, KPMINUS},
    {0x4F, F18},       {0x50, F19},        {0x51, KPEQUAL},    {0x52, KP0},       {0x53, KP1},
    {0x54, KP2},       {0x55, KP3},        {0x56, KP4},        {0x57, KP5},       {0x58, KP6},
    {0x59, KP7},       {0x5A, F20},        {0x5B, KP8},        {0x5C, KP9},       {0x5D, YEN},
    {0x5E, RO},        {0x5F, KPJPCOMMA},  {0x60, F5},         {0x61, F6},        {0x62, F7},
    {0x63, F3},        {0x64, F8},         {0x65, F9},         {0x66, HANJA},     {0x67, F11},
    {0x68, HANGEUL},   {0x69, F13},        {0x6A, F16},        {0x6B, F14},       {0x6D, F10},
    {0x6E, COMPOSE},   {0x6F, F12},        {0x71, F15},        {0x72, INSERT},    {0x73, HOME},
    {0x74, PAGEUP},    {0x75, DELETE},     {0x76, F4},         {0x77, END},       {0x78, F2},
    {0x79, PAGEDOWN},  {0x7A, F1},         {0x7B, LEFT},       {0x7C, RIGHT},     {0x7D, DOWN},
    {0x7E, UP},
}};

// Both ends of a pair are included, so {86, 86} yields the single code 86.
std::set<std::uint16_t> bereich(std::initializer_list<std::pair<int, int>> stuecke) {
  std::set<std::uint16_t> s;
  for (auto [von, bis] : stuecke)
    for (int c = von; c <= bis; ++c) s.insert(static_cast<std::uint16_t>(c));
  return s;
}

}  // namespace

std::optional<std::uint16_t> Tastentabelle::evdev(std::uint16_t kVK, TastaturBauart bauart) {
  const bool iso = bauart == TastaturBauart::iso;
  // These two are answered before the search because the array holds neither; leaving them to it
  // would make both keys unknown.
  if (kVK == 0x0A) return iso ? GRAVE : K102ND;
  if (kVK == 0x32) return iso ? K102ND : GRAVE;
  // The binary search relies on the array ascending by host code, so a new entry must go in its
  // numeric place. The declared array length must match too: a surplus slot would be a {0, 0} pair
  // at the end and break the order.
  const auto* it = std::lower_bound(grund.begin(), grund.end(), kVK,
                                    [](const auto& e, std::uint16_t k) { return e.first < k; });
  // The search stops at the first code not below the wanted one, so equality must be checked: 0x47
  // lands on 0x48 and gives no result.
  if (it != grund.end() && it->first == kVK) return it->second;
  return std::nullopt;
}

// The gaps are deliberate: 14 and 15 (Backspace, Tab), 28 and 29 (Enter, left Ctrl) and 42 (left
// Shift) type no layout character. Space (57) and the keypad are outside the set as well.
const std::set<std::uint16_t>& Tastentabelle::zeichentasten() {
  static const auto s = bereich({{2, 13}, {16, 27}, {30, 41}, {43, 53}, {86, 86}, {89, 89}, {124, 124}});
  return s;
}

// These are the 26 letter positions of a US keyboard, 10 + 9 + 7 by row; a local layout may put
// other characters there.
const std::set<std::uint16_t>& Tastentabelle::buchstabentasten() {
  static const auto s = bereich({{16, 25}, {30, 38}, {44, 50}});
  return s;
}

// Membership does not imply an evdev code: 0x47 is listed here, yet the lookup returns nothing for
// it.
const std::set<std::uint16_t>& Tastentabelle::ziffernblock() {
  static const std::set<std::uint16_t> s{0x41, 0x43, 0x45, 0x47, 0x4B, 0x4C, 0x4E, 0x51, 0x52, 0x53,
                                         0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5B, 0x5C, 0x5F};
  return s;
}

// The digits are not contiguous, since 0x5A is F20. Computing code - 0x52 would work up to 0x59
// (7) but turn 0x5B into 9 instead of 8.
const std::map<std::uint16_t, std::string>& Tastentabelle::ziffernblockZeichen() {
  static const std::map<std::uint16_t, std::string> m{{0x52, "0"}, {0x53, "1"}, {0x54, "2"}, {0x55, "3"},
                                                      {0x56, "4"}, {0x57, "5"}, {0x58, "6"}, {0x59, "7"},
                                                      {0x5B, "8"}, {0x5C, "9"}};
  return m;
}

std::vector<std::uint16_t> Tastentabelle::bekannteCodes() {
  std::vector<std::uint16_t> v;
  v.reserve(grund.size() + 2);
  for (const auto& e : grund) v.push_back(e.first);
  v.push_back(0x0A);
  v.push_back(0x32);
  // Needed because the two build-dependent codes were appended at the end, while 0x0A belongs
  // between 0x09 and 0x0B.
  std::sort(v.begin(), v.end());
  return v;
}

// Collecting in a set both sorts the codes and removes repeats, such as VOLUMEUP, which ordinary
// and special keys both produce. The result covers both builds, so it does not depend on the one
// in use.
const std::vector<std::uint16_t>& Tastentabelle::alleEvdevCodes() {
  static const std::vector<std::uint16_t> v = [] {
    std::set<std::uint16_t> s{GRAVE, K102ND};
    for (const auto& e : grund) s.insert(e.second);
    for (const auto& [nx, code] : Sondertasten::tabelle()) s.insert(code);
    return std::vector<std::uint16_t>(s.begin(), s.end());
  }();
  return v;
}

// A code listed here must stay out of the array, or the lookup would contradict the reason given.
const std::map<std::uint16_t, std::string>& Tastentabelle::ohneEntsprechung() {
  static const std::map<std::uint16_t, std::string> m{
      {0x3F,
       "fn-Taste: keine PC-Taste; KEY_FN (464) liegt jenseits der Codes, die Desktops als Tasten behandeln, und fn "
       "kommt ohnehin nur als Modifier-Bit"},
      {0x47,
       "Ziffernblock-Clear: an derselben Stelle liegt am PC Num Lock; KEY_NUMLOCK schaltete den Ziffernblock jeder "
       "Tastatur des Ziels um, und KEY_CLEAR (355) behandeln Desktops nicht als Taste"},
  };
  return m;
}

// Several numbers may share a code: 17 and 19 both give NEXTSONG, so the map cannot be inverted
// without losing entries.
const std::map<std::uint8_t, std::uint16_t>& Sondertasten::tabelle() {
  static const std::map<std::uint8_t, std::uint16_t> m{
      {0, VOLUMEUP},      {1, VOLUMEDOWN},   {7, MUTE},          {2, BRIGHTNESSUP},  {3, BRIGHTNESSDOWN},
      {16, PLAYPAUSE},    {17, NEXTSONG},    {18, PREVIOUSSONG}, {19, NEXTSONG},     {20, PREVIOUSSONG},
      {21, KBDILLUMUP},   {22, KBDILLUMDOWN}, {23, KBDILLUMTOGGLE},
  };
  return m;
}

// Special-key numbers are a separate range from host key codes: 0 is VOLUMEUP here but A in the
// ordinary lookup.
std::optional<std::uint16_t> Sondertasten::evdev(std::uint8_t nx) {
  const auto& t = tabelle();
  if (auto it = t.find(nx); it != t.end()) return it->second;
  return std::nullopt;
}

}  // namespace TrelvaniFuehrung
