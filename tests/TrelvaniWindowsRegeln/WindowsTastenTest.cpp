/*
 * Checks how key events turn into the list of Windows input steps to send. Static tables map key
 * codes to scan codes; a stateful object then decides for each press whether to use the real key
 * or Unicode characters, and which modifiers must go down first. It remembers what it holds, so
 * each test's calls depend on the ones before, and releasing everything resets it between cases.
 * The layout is supplied as a callback, which lets the tests run without a real keyboard layout.
 */
#include <gtest/gtest.h>

#include "TrelvaniWindowsRegeln/Tasten/WindowsTaste.h"
#include "TrelvaniWindowsRegeln/Tasten/WindowsTastenfuehrung.h"

namespace {

using namespace TrelvaniWindowsRegeln;
using S = Eingabeschritt;
using M = LeitungsModifier;

constexpr WindowsTaste taste(std::uint16_t scan, bool e0 = false) { return {scan, e0}; }
const WindowsTaste umschalt = WindowsTaste::umschaltLinks, strg = WindowsTaste::strgLinks, alt = WindowsTaste::altLinks;
S unten(WindowsTaste t) { return S::taste(t, true); }
S oben(WindowsTaste t) { return S::taste(t, false); }

TEST(WindowsTastentabelle, IsoSwapGapsSpecialKeysAndFlags) {
  // The two codes 0x0A and 0x32 trade scan codes 0x29 and 0x56 with the keyboard type; a wrong
  // type would swap these two keys.
  EXPECT_EQ(WindowsTastentabelle::taste(0x0A, TastaturBauart::iso), taste(0x29));
  EXPECT_EQ(WindowsTastentabelle::taste(0x0A, TastaturBauart::ansi), taste(0x56));
  EXPECT_EQ(WindowsTastentabelle::taste(0x32, TastaturBauart::iso), taste(0x56));
  EXPECT_EQ(WindowsTastentabelle::taste(0x32, TastaturBauart::ansi), taste(0x29));
  // Codes without a scan code give nullopt, including 0x80 and 0xFFFF, which must not index past a
  // table.
  for (const std::uint16_t ohne : {0x3F, 0x47, 0x34, 0x7F, 0x80, 0xFFFF}) {
    EXPECT_EQ(WindowsTastentabelle::taste(ohne, TastaturBauart::iso), std::nullopt) << ohne;
  }
  EXPECT_EQ(WindowsTastentabelle::taste(0x37, TastaturBauart::iso), taste(0x5B, true));
  EXPECT_EQ(WindowsTastentabelle::taste(0x7B, TastaturBauart::iso), taste(0x4B, true));
  EXPECT_EQ(WindowsSondertasten::taste(19), WindowsSondertasten::taste(17));
  EXPECT_EQ(WindowsSondertasten::taste(20), taste(0x10, true));
  for (const std::uint8_t ohne : {2, 3, 21, 22, 23}) EXPECT_EQ(WindowsSondertasten::taste(ohne), std::nullopt);
  // The extended prefix moves into the high byte.
  EXPECT_EQ(taste(0x5B, true).mitVorsatz(), 0xE05B);
  EXPECT_EQ(taste(0x1E).mitVorsatz(), 0x001E);
  // Extended key 1, key up 2 and scan code 8 add up to 0xB; a Unicode press carries just the flag
  // 4.
  EXPECT_EQ(Tastenkennzeichen::fuer(taste(0x4B, true), false), 0xBu);
  EXPECT_EQ(Tastenkennzeichen::fuerZeichen(true), 0x4u);
}

// A US layout: letters give themselves, Shift the capital.
std::optional<std::string> us(WindowsTaste t, bool mitUmschalt) {
  if (t == taste(0x1E)) return std::string(mitUmschalt ? "A" : "a");
  if (t == taste(0x12)) return std::string(mitUmschalt ? "E" : "e");
  return std::nullopt;
}

TEST(WindowsTastenfuehrung, TheWorkedSequences) {
  WindowsTastenfuehrung f(TastaturBauart::iso, KommandoZiel::strg);
  f.belegung = us;
  // Shift alone sends nothing yet; it goes down with the first key that needs it and comes up when
  // the modifier state drops it.
  EXPECT_TRUE(f.modifier(M{M::umschalt}).empty());
  EXPECT_EQ(f.tasteUnten(0x00, M{M::umschalt}, "A"), (std::vector<S>{unten(umschalt), unten(taste(0x1E))}));
  EXPECT_EQ(f.tasteOben(0x00, M{M::umschalt}), (std::vector<S>{oben(taste(0x1E))}));
  EXPECT_EQ(f.modifier(M{}), (std::vector<S>{oben(umschalt)}));

  // Command, unlike Shift, is pressed at once, here as Ctrl. The layout knows no text for the C
  // key, but with Command held the scan code is used anyway.
  EXPECT_EQ(f.modifier(M{M::kommando}), (std::vector<S>{unten(strg)}));
  EXPECT_EQ(f.tasteUnten(0x08, M{M::kommando}, "c"), (std::vector<S>{unten(taste(0x2E))}));
  EXPECT_EQ(f.tasteOben(0x08, M{M::kommando}), (std::vector<S>{oben(taste(0x2E))}));
  EXPECT_EQ(f.modifier(M{}), (std::vector<S>{oben(strg)}));

  // A character the layout does not give for the key goes by Unicode; its up sends nothing.
  EXPECT_EQ(f.tasteUnten(0x0E, M{}, "é"), (std::vector<S>{S::zeichen(0xE9, true), S::zeichen(0xE9, false)}));
  EXPECT_TRUE(f.tasteOben(0x0E, M{}).empty());
  EXPECT_EQ(f.zaehler().ueberZeichen, 1);
  // The character was pressed and released in one go, so no key is left to release.
  EXPECT_FALSE(f.etwasUnten());
  // Two units: both presses, then both releases.
  EXPECT_EQ(f.tasteUnten(0x0E, M{}, "😀"), (std::vector<S>{S::zeichen(0xD83D, true), S::zeichen(0xDE00, true),
                                                          S::zeichen(0xD83D, false), S::zeichen(0xDE00, false)}));
}

TEST(WindowsTastenfuehrung, ModifierRulesAndRouteChoice) {
  WindowsTastenfuehrung f(TastaturBauart::iso, KommandoZiel::strg);
  f.belegung = us;
  // A modifier's own key code is counted but not sent, since modifiers are driven by the flags.
  EXPECT_TRUE(f.tasteUnten(0x38, M{}, std::nullopt).empty());
  EXPECT_EQ(f.zaehler().modifierAlsTaste, 1);
  // Control: scan route whatever the layout says.
  EXPECT_EQ(f.tasteUnten(0x00, M{M::control}, "x"), (std::vector<S>{unten(strg), unten(taste(0x1E))}));
  // A second down without an up presses again; one up releases once.
  EXPECT_EQ(f.tasteUnten(0x00, M{M::control}, "x"), (std::vector<S>{unten(taste(0x1E))}));
  EXPECT_EQ(f.tasteOben(0x00, M{M::control}), (std::vector<S>{oben(taste(0x1E))}));
  // The returned releases are dropped on purpose; the call serves to empty the held state before
  // the next case.
  f.allesLoesen();
  // Option alone with an arrow: Alt, then the arrow. Caps Lock shifts letters only.
  EXPECT_EQ(f.tasteUnten(0x7B, M{M::option}, std::nullopt), (std::vector<S>{unten(alt), unten(taste(0x4B, true))}));
  f.allesLoesen();
  EXPECT_EQ(f.tasteUnten(0x00, M{M::feststell}, std::nullopt), (std::vector<S>{unten(umschalt), unten(taste(0x1E))}));
  f.allesLoesen();
  // This key is a digit, so Caps Lock adds no Shift, unlike the letter above.
  EXPECT_EQ(f.tasteUnten(0x12, M{M::feststell}, std::nullopt), (std::vector<S>{unten(taste(0x02))}));
  f.allesLoesen();
  // Keypad: digits typed while Num Lock is off, Enter by scan code; with Num Lock on, all by scan code.
  f.numlockAn = false;
  // The digit comes from the key code: the text passed is "x", yet "1" is typed.
  EXPECT_EQ(f.tasteUnten(0x53, M{}, "x"), (std::vector<S>{S::zeichen('1', true), S::zeichen('1', false)}));
  EXPECT_EQ(f.tasteUnten(0x4C, M{}, "\r"), (std::vector<S>{unten(taste(0x1C, true))}));
  f.allesLoesen();
  f.numlockAn = true;
  EXPECT_EQ(f.tasteUnten(0x53, M{}, "1"), (std::vector<S>{unten(taste(0x4F))}));
  f.allesLoesen();
  // Space, controls and the private range never take the character route.
  for (const char* kein : {" ", "\t", "\xEF\x9C\x80"}) EXPECT_FALSE(WindowsTastenfuehrung::istText(kein)) << kein;
  // An e followed by a combining accent counts as text although it is two code points.
  EXPECT_TRUE(WindowsTastenfuehrung::istText("e\xCC\x81"));

  WindowsTastenfuehrung win(TastaturBauart::iso, KommandoZiel::windowsTaste);
  EXPECT_EQ(win.kuerzelTasten(M{M::kommando | M::option}), (std::vector<WindowsTaste>{taste(0x5B, true), alt}));
  WindowsTastenfuehrung ohneAlt(TastaturBauart::iso, KommandoZiel::strg);
  ohneAlt.strgAlt = StrgAltRegel::ohneAlt;
  // With this rule Ctrl+Alt loses its Alt, a pair Windows otherwise treats like AltGr.
  EXPECT_EQ(ohneAlt.kuerzelTasten(M{M::kommando | M::option}), (std::vector<WindowsTaste>{strg}));
}

TEST(WindowsTastenfuehrung, CanonicallyEqualTextUsesTheRealKey) {
  WindowsTastenfuehrung f(TastaturBauart::iso, KommandoZiel::strg);
  // The layout answers with one code point while the event brings e plus a combining accent; a
  // plain byte comparison would wrongly choose the Unicode route.
  f.belegung = [](WindowsTaste t, bool) -> std::optional<std::string> {
    if (t == taste(0x12)) return std::string("\xC3\xA9");  // é precomposed
    return std::nullopt;
  };
  EXPECT_EQ(f.tasteUnten(0x0E, M{}, "e\xCC\x81"), (std::vector<S>{unten(taste(0x12))}));
  EXPECT_EQ(f.zaehler().zeichenAnStelle, 1);
}

TEST(WindowsTastenfuehrung, ReleasingEverythingInOrder) {
  WindowsTastenfuehrung f(TastaturBauart::iso, KommandoZiel::strg);
  // No modifier call comes first: the key press itself brings down the missing Shift.
  f.tasteUnten(0x0C, M{M::umschalt}, std::nullopt);
  f.tasteUnten(0x00, M{M::umschalt | M::control}, std::nullopt);
  // Lists held modifiers in the order pressed, without the ordinary keys.
  EXPECT_EQ(f.unten(), (std::vector<WindowsTaste>{umschalt, strg}));
  // Keys go up before modifiers, each group newest first, so no key is left down without its
  // modifier.
  EXPECT_EQ(f.allesLoesen(),
            (std::vector<S>{oben(taste(0x1E)), oben(taste(0x10)), oben(strg), oben(umschalt)}));
  EXPECT_FALSE(f.etwasUnten());
  // An up for a key that was not pressed sends nothing.
  EXPECT_TRUE(f.tasteOben(0x22, M{}).empty());
}

}  // namespace
