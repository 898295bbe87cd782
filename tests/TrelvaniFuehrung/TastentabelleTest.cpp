// The evdev constants and the host key tables, checked against the tables
// as written down for the host keyboard, not against the code.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "TrelvaniFuehrung/Evdev.h"
#include "TrelvaniFuehrung/Tastentabelle.h"

namespace {

using namespace TrelvaniFuehrung;

// Host code -> evdev code, as published for the host keyboard.
constexpr const char* grundtabelle = R"(
0x00→30 A; 0x01→31 S; 0x02→32 D; 0x03→33 F; 0x04→35 H; 0x05→34 G; 0x06→44 Z; 0x07→45 X; 0x08→46 C; 0x09→47 V;
0x0B→48 B; 0x0C→16 Q; 0x0D→17 W; 0x0E→18 E; 0x0F→19 R; 0x10→21 Y; 0x11→20 T; 0x12→2 N1; 0x13→3 N2; 0x14→4 N3;
0x15→5 N4; 0x16→7 N6; 0x17→6 N5; 0x18→13 EQUAL; 0x19→10 N9; 0x1A→8 N7; 0x1B→12 MINUS; 0x1C→9 N8; 0x1D→11 N0;
0x1E→27 RIGHTBRACE; 0x1F→24 O; 0x20→22 U; 0x21→26 LEFTBRACE; 0x22→23 I; 0x23→25 P; 0x24→28 ENTER; 0x25→38 L;
0x26→36 J; 0x27→40 APOSTROPHE; 0x28→37 K; 0x29→39 SEMICOLON; 0x2A→43 BACKSLASH; 0x2B→51 COMMA; 0x2C→53 SLASH;
0x2D→49 N; 0x2E→50 M; 0x2F→52 DOT; 0x30→15 TAB; 0x31→57 SPACE; 0x33→14 BACKSPACE; 0x35→1 ESC; 0x36→126 RIGHTMETA;
0x37→125 LEFTMETA; 0x38→42 LEFTSHIFT; 0x39→58 CAPSLOCK; 0x3A→56 LEFTALT; 0x3B→29 LEFTCTRL; 0x3C→54 RIGHTSHIFT;
0x3D→100 RIGHTALT; 0x3E→97 RIGHTCTRL; 0x40→187 F17; 0x41→83 KPDOT; 0x43→55 KPASTERISK; 0x45→78 KPPLUS;
0x48→115 VOLUMEUP; 0x49→114 VOLUMEDOWN; 0x4A→113 MUTE; 0x4B→98 KPSLASH; 0x4C→96 KPENTER; 0x4E→74 KPMINUS;
0x4F→188 F18; 0x50→189 F19; 0x51→117 KPEQUAL; 0x52→82 KP0; 0x53→79 KP1; 0x54→80 KP2; 0x55→81 KP3; 0x56→75 KP4;
0x57→76 KP5; 0x58→77 KP6; 0x59→71 KP7; 0x5A→190 F20; 0x5B→72 KP8; 0x5C→73 KP9; 0x5D→124 YEN; 0x5E→89 RO;
0x5F→95 KPJPCOMMA; 0x60→63 F5; 0x61→64 F6; 0x62→65 F7; 0x63→61 F3; 0x64→66 F8; 0x65→67 F9; 0x66→123 HANJA;
0x67→87 F11; 0x68→122 HANGEUL; 0x69→183 F13; 0x6A→186 F16; 0x6B→184 F14; 0x6D→68 F10; 0x6E→127 COMPOSE;
0x6F→88 F12; 0x71→185 F15; 0x72→110 INSERT; 0x73→102 HOME; 0x74→104 PAGEUP; 0x75→111 DELETE; 0x76→62 F4;
0x77→107 END; 0x78→60 F2; 0x79→109 PAGEDOWN; 0x7A→59 F1; 0x7B→105 LEFT; 0x7C→106 RIGHT; 0x7D→108 DOWN; 0x7E→103 UP.
)";

// Reads the table text into a map from host code to evdev code. The expression takes two
// upper-case hex digits, the arrow and a decimal number, and the names behind them are ignored.
// "0x0C→16 Q" thus gives key 12 with value 16. An entry in another form would be skipped silently,
// and a repeated host code would overwrite the first, so the caller checks the number of entries.
std::map<std::uint16_t, std::uint16_t> grund() {
  std::map<std::uint16_t, std::uint16_t> m;
  // A named string is needed because the regex iterators point into it and must not outlive it.
  const std::string text = grundtabelle;
  const std::regex eintrag("0x([0-9A-F]{2})→([0-9]+) ");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), eintrag); it != std::sregex_iterator(); ++it)
    m[static_cast<std::uint16_t>(std::stoi((*it)[1], nullptr, 16))] = static_cast<std::uint16_t>(std::stoi((*it)[2]));
  return m;
}

// These numbers go into the event stream as they are, so a shifted constant would press a
// different key. The mouse buttons run from 272 to 276.
TEST(Tastencodes, NamedConstants) {
  EXPECT_EQ(Taste::N0, 11);
  EXPECT_EQ(Taste::N1, 2);
  EXPECT_EQ(Taste::K102ND, 86);
  EXPECT_EQ(Taste::RO, 89);
  EXPECT_EQ(Taste::YEN, 124);
  EXPECT_EQ(Taste::KPJPCOMMA, 95);
  EXPECT_EQ(Taste::COMPOSE, 127);
  EXPECT_EQ(Taste::F13, 183);
  EXPECT_EQ(Taste::F20, 190);
  EXPECT_EQ(Taste::hoechsteAngemeldete, 248);
  EXPECT_EQ(Evdev::BTN_LEFT, 272);
  EXPECT_EQ(Evdev::BTN_EXTRA, 276);
  // Checks the type itself. The comparison below would also pass for another integer type, so only
  // this line notices a change of width or sign.
  static_assert(std::is_same_v<decltype(Evdev::radEinheitenJeRaste), const std::int32_t>);
  EXPECT_EQ(Evdev::radEinheitenJeRaste, 120);
}

// Walks through all 256 codes for both keyboard builds, so it also proves that a code absent from
// the text maps to nothing.
TEST(Tastentabelle, EveryHostCodeMapsAsPublishedForBothBuilds) {
  const auto tabelle = grund();
  // Guards the parser: if entries were lost, the loop below would blame the table under test
  // instead.
  ASSERT_EQ(tabelle.size(), 116u);
  for (auto bauart : {TastaturBauart::iso, TastaturBauart::ansi}) {
    for (int kVK = 0; kVK < 0x100; ++kVK) {
      const auto code = static_cast<std::uint16_t>(kVK);
      // These two codes depend on the build and are checked one by one after the loop, where ISO
      // and ANSI swap 41 and 86.
      if (code == 0x0A || code == 0x32) continue;
      const auto it = tabelle.find(code);
      const auto erwartet = it == tabelle.end() ? std::nullopt : std::optional<std::uint16_t>(it->second);
      EXPECT_EQ(Tastentabelle::evdev(code, bauart), erwartet) << std::hex << kVK;
    }
  }
  EXPECT_EQ(Tastentabelle::evdev(0x0A, TastaturBauart::iso), 41);
  EXPECT_EQ(Tastentabelle::evdev(0x32, TastaturBauart::iso), 86);
  EXPECT_EQ(Tastentabelle::evdev(0x0A, TastaturBauart::ansi), 86);
  EXPECT_EQ(Tastentabelle::evdev(0x32, TastaturBauart::ansi), 41);
  // All three lack an evdev code, but only 0x3F and 0x47 are listed as known host keys without a
  // counterpart; 0x34 is simply unknown.
  for (std::uint16_t ohne : {0x3F, 0x47, 0x34}) EXPECT_FALSE(Tastentabelle::evdev(ohne, TastaturBauart::iso));
  EXPECT_EQ(Tastentabelle::ohneEntsprechung().size(), 2u);
  EXPECT_TRUE(Tastentabelle::ohneEntsprechung().count(0x3F));
  EXPECT_TRUE(Tastentabelle::ohneEntsprechung().count(0x47));
}

TEST(Tastentabelle, CodeSets) {
  const auto bekannt = Tastentabelle::bekannteCodes();
  // The 116 entries of the text plus the two codes that depend on the build.
  EXPECT_EQ(bekannt.size(), 118u);
  EXPECT_TRUE(std::is_sorted(bekannt.begin(), bekannt.end()));
  const auto& alle = Tastentabelle::alleEvdevCodes();
  EXPECT_EQ(alle.size(), 126u);
  EXPECT_EQ(alle.back(), 230);
  // Looks for a neighbour pair in which the first value is equal to or greater than the second.
  // Finding none proves strictly rising order and so rules out duplicates, which is_sorted would
  // let through.
  EXPECT_TRUE(std::adjacent_find(alle.begin(), alle.end(), std::greater_equal<>()) == alle.end());
  EXPECT_EQ(Tastentabelle::buchstabentasten().size(), 26u);
  EXPECT_EQ(Tastentabelle::ziffernblock().size(), 19u);
  // 86 is the extra key that ISO keyboards have, and it types a character; 14 is Backspace and
  // does not.
  EXPECT_TRUE(Tastentabelle::zeichentasten().count(86));
  EXPECT_FALSE(Tastentabelle::zeichentasten().count(14));
  // This map is keyed by host code: 0x5B is the host's keypad 8, whose evdev code would be 72.
  EXPECT_EQ(Tastentabelle::ziffernblockZeichen().at(0x5B), "8");
}

// Several media numbers may share one evdev code: 17 and 19 both give 163, 18 and 20 both give
// 165. The way back from evdev is therefore not unique.
TEST(Sondertasten, MediaKeysMapAsPublished) {
  const std::map<std::uint8_t, std::uint16_t> erwartet{{0, 115},  {1, 114},  {7, 113},  {2, 225},  {3, 224},
                                                       {16, 164}, {17, 163}, {18, 165}, {19, 163}, {20, 165},
                                                       {21, 230}, {22, 229}, {23, 228}};
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
  // end. Each value without an entry, such as 4, must give an empty optional.
  for (int nx = 0; nx < 256; ++nx) {
    const auto it = erwartet.find(static_cast<std::uint8_t>(nx));
    EXPECT_EQ(Sondertasten::evdev(static_cast<std::uint8_t>(nx)),
              it == erwartet.end() ? std::nullopt : std::optional<std::uint16_t>(it->second))
        << nx;
  }
}

// 0x25 is 0x20 + 0x04 + 0x01, that is Caps Lock, Option and Shift. Control and Command stay unset,
// which shows that each query looks at its own bit and not at whether the value is zero.
TEST(ModifierBits, RawValueMembers) {
  const ModifierBits m(0x25);
  EXPECT_TRUE(m.enthaelt(ModifierBits::umschalt));
  EXPECT_TRUE(m.enthaelt(ModifierBits::option));
  EXPECT_TRUE(m.enthaelt(ModifierBits::feststell));
  EXPECT_FALSE(m.enthaelt(ModifierBits::control));
  EXPECT_FALSE(m.enthaelt(ModifierBits::kommando));
}

}  // namespace
