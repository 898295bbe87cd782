// Every Unicode rule gives the same result on the Windows and the Linux
// build: this file runs on both (under Wine for Windows) against the same
// fixed values. The ids below are the first 16 bytes of the SHA-256 of the
// full default lower-case mapping, computed apart from this code.
#include <gtest/gtest.h>

#include <string>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"

using namespace Trelvani;

TEST(UnicodeOnBothBuilds, DeviceIds) {
  struct Fall {
    const char* name;
    const char* id;
  } faelle[] = {
      {"Studio", "DA0DAABA-4B15-6961-C049-AB4B85B6D0BC"},
      {"Studio-lan", "73ABCA93-DB43-2F38-948D-A5FEBE504188"},
      {"", "E3B0C442-98FC-1C14-9AFB-F4C8996FB924"},
      // Final sigma: the last capital sigma lower-cases to U+03C2.
      {"\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3", "3C70E8E7-0FB6-820B-6AE6-DE04BE924992"},
      // Dotted capital I: "i" followed by U+0307.
      {"\u0130stanbul", "4A4DF120-F7D1-F3C2-86F5-8651ABFCEC2A"},
      // Combining marks stay as they are, behind their lower-cased bases.
      {"A\u030ANGSTRO\u0308M-PC", "7A1EC379-51FD-4935-7AB8-44C163373345"},
  };
  for (const auto& f : faelle) EXPECT_EQ(Device::computeDeviceUUID(f.name).text(), f.id) << f.name;
}

TEST(UnicodeOnBothBuilds, CaseClassesNormalisationAndCharacters) {
  EXPECT_EQ(Text::lowercased("\u039F\u0394\u03A5\u03A3\u03A3\u0395\u03A5\u03A3"),
            "\u03BF\u03B4\u03C5\u03C3\u03C3\u03B5\u03C5\u03C2");
  EXPECT_EQ(Text::uppercased("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(Text::lowercased("\u0130"), "i\u0307");
  EXPECT_EQ(Text::nfc("A\u030A"), "\u00C5");

  struct Klasse {
    char32_t zeichen;
    bool buchstabeMarkeZahl;
    bool ziffer;
  } klassen[] = {
      {U'a', true, false},       {U'7', true, true},         {0x0663, true, true},   // Arabic-Indic three
      {0x00B2, true, false},     {0x2460, true, false},      {0x0301, true, false},  // superscript, circled, mark
      {0x1D7CE, true, true},     {0x10400, true, false},     {U'-', false, false},   // math digit, Deseret
      {0x1F600, false, false},   {0x200D, false, false},     {0x110000, false, false},
  };
  for (const auto& k : klassen) {
    EXPECT_EQ(Text::isLetterMarkOrNumber(k.zeichen), k.buchstabeMarkeZahl) << std::hex << static_cast<std::uint32_t>(k.zeichen);
    EXPECT_EQ(Text::isDecimalDigit(k.zeichen), k.ziffer) << std::hex << static_cast<std::uint32_t>(k.zeichen);
  }

  // A family emoji joined by ZWJ, a flag, and a letter with two marks are one
  // character each.
  EXPECT_EQ(Text::characterCount("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1u);
  EXPECT_EQ(Text::characterCount("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), 2u);
  EXPECT_EQ(Text::characterCount("e\u0301\u0323x"), 2u);
  EXPECT_EQ(Text::characterPrefix("\u0915\u094D\u0937a", 1), "\u0915\u094D\u0937");
}
