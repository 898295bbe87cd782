// Key steering: the key road with host modifiers, the character road through
// a layout, dead keys of either side, the Unicode entry, and the quiet time.
#include <gtest/gtest.h>

#include "TrelvaniFuehrung/Tastenfuehrung.h"
#include "TrelvaniFuehrung/Zeichenart.h"

namespace {

using namespace TrelvaniFuehrung;
using S = std::vector<TastenSchritt>;

// Drives Tastenfuehrung with host key codes, modifier bits and optional characters, and compares
// the exact list of local key steps that comes back. Without a layout, or with Ctrl held, a key
// goes by its code; with a layout, the character sent along picks the local stroke. The object
// remembers held modifiers, the local code behind each host key and whether the host sends
// characters, so each test plays its events in order. Tastenruhe, checked last, only works out how
// long to wait after typing.
constexpr std::uint32_t shift = 0x01, ctrl = 0x02, opt = 0x04, cmd = 0x08, caps = 0x20;
const EbenenModifier ohne{0};

TastenSchritt an(std::uint16_t c) { return {c, true}; }
TastenSchritt ab(std::uint16_t c) { return {c, false}; }

std::set<std::uint16_t> alle() {
  std::set<std::uint16_t> s;
  for (std::uint16_t c = 1; c < 249; ++c) s.insert(c);
  return s;
}

// Passes no layout, so characters have no influence on which key is chosen.
Tastenfuehrung ohneBelegung(KommandoZuordnung k = KommandoZuordnung::strg,
                            TastaturBauart b = TastaturBauart::iso) {
  return Tastenfuehrung(b, k, std::nullopt);
}

// Keeps only the steps. Tests that need to know whether the key was recognised call taste
// directly.
S druck(Tastenfuehrung& t, std::uint16_t kVK, std::uint32_t bits, std::optional<std::string> z = std::nullopt) {
  return t.taste(kVK, true, ModifierBits(bits), z).schritte;
}
// A release carries no character, so the steering must remember which local code the press used.
S los(Tastenfuehrung& t, std::uint16_t kVK, std::uint32_t bits) {
  return t.taste(kVK, false, ModifierBits(bits), std::nullopt).schritte;
}

// A modifier event alone sends nothing. Shift (42) goes down just before the key and stays down
// after the key's release; it comes up only when the host's bits no longer contain it.
TEST(Tastenfuehrung, ShiftIsHeldOnlyForTheKeyThatNeedsIt) {
  auto t = ohneBelegung();
  EXPECT_EQ(t.modifier(ModifierBits(shift)), S{});
  EXPECT_EQ(druck(t, 0x00, shift), (S{an(42), an(30)}));
  EXPECT_EQ(los(t, 0x00, shift), (S{ab(30)}));
  EXPECT_EQ(t.gedrueckteModifier(), std::vector<std::uint16_t>{42});
  EXPECT_EQ(t.modifier(ModifierBits(0)), (S{ab(42)}));
}

// Option has three outcomes: key 100 for the third level, and key 56 both beside Command and on
// keys that type no character. Caps Lock is played as Shift on letters only, and not while Ctrl is
// held, where it would turn Ctrl+A into Ctrl+Shift+A.
TEST(Tastenfuehrung, CommandAndOptionByMapping) {
  struct Fall {
    KommandoZuordnung k;
    std::uint32_t bits;
    std::uint16_t kVK;
    S erwartet;
  };
  const Fall faelle[] = {
      {KommandoZuordnung::strg, cmd, 0x08, {an(29), an(46)}},
      {KommandoZuordnung::superTaste, cmd, 0x08, {an(125), an(46)}},
      {KommandoZuordnung::strg, cmd | opt, 0x08, {an(29), an(56), an(46)}},
      {KommandoZuordnung::superTaste, cmd | opt, 0x08, {an(125), an(56), an(46)}},
      {KommandoZuordnung::strg, opt, 0x0E, {an(100), an(18)}},    // third level for a character key
      {KommandoZuordnung::strg, opt, 0x7B, {an(56), an(105)}},    // plain Alt for an arrow
      {KommandoZuordnung::strg, caps, 0x00, {an(42), an(30)}},    // Caps Lock on a letter
      {KommandoZuordnung::strg, caps, 0x12, {an(2)}},             // not on a digit
      {KommandoZuordnung::strg, caps | ctrl, 0x00, {an(29), an(30)}},
  };
  for (const auto& f : faelle) {
    // Held modifiers last from call to call, so each case needs its own object.
    auto t = ohneBelegung(f.k);
    EXPECT_EQ(druck(t, f.kVK, f.bits), f.erwartet) << f.bits << " " << f.kVK;
  }
}

TEST(Tastenfuehrung, WithoutLayoutEverythingGoesByKeyCode) {
  auto t = ohneBelegung();
  EXPECT_EQ(druck(t, 0x00, 0, "a"), S{an(30)});
  // The "a" did not choose the key, but it is still taken as proof that this host sends
  // characters.
  EXPECT_TRUE(t.hostSchicktZeichen());
  EXPECT_EQ(druck(t, 0x53, 0, "1"), S{an(79)});  // keypad stays keypad
  EXPECT_EQ(t.zaehler().ueberZeichen, 0);
  // Auto-repeat: presses again without a release.
  EXPECT_EQ(druck(t, 0x00, 0, "a"), S{an(30)});
  t.neuerHost();
  EXPECT_FALSE(t.hostSchicktZeichen());
  // Unknown host key: only the modifier adjustment, not known, counted.
  const auto r = t.taste(0x3F, true, ModifierBits(0), std::nullopt);
  EXPECT_FALSE(r.bekannt);
  EXPECT_EQ(t.zaehler().unbekannt, 1);
  EXPECT_FALSE(t.taste(0x3F, false, ModifierBits(0), std::nullopt).bekannt);
  // Four presses: "a" twice, the keypad 1 and the unknown key. Releases do not count, and
  // neuerHost did not reset the counters.
  EXPECT_EQ(t.zaehler().tasten, 4);
}

TEST(Tastenfuehrung, IsoAndAnsiSwapTheTwoKeys) {
  auto iso = ohneBelegung(KommandoZuordnung::strg, TastaturBauart::iso);
  auto ansi = ohneBelegung(KommandoZuordnung::strg, TastaturBauart::ansi);
  EXPECT_EQ(druck(iso, 0x0A, 0), S{an(41)});
  EXPECT_EQ(druck(ansi, 0x0A, 0), S{an(86)});
}

// Neither 100 nor 56 goes down. On this layout Option is dropped, and E is sent as if pressed
// alone.
TEST(Tastenfuehrung, OptionAddsNothingWhenTheLayoutHasNoThirdLevel) {
  Tastenfuehrung t(TastaturBauart::iso, KommandoZuordnung::strg,
                   Tastenbelegung("us", {{18, ohne, "e", false}}, {}, std::nullopt, std::nullopt, alle()));
  EXPECT_EQ(druck(t, 0x0E, opt), S{an(18)});
}

// Holds just the keys the tests need. Compared with the host table y and z are swapped, "q" sits
// on 45, the code the table gives to the host's X key, and 22, 3, 11, 30 and 46 serve the Unicode
// entry.
Tastenbelegung deutsch() {
  const EbenenModifier umschalt{1};
  const std::vector<TastenEbene> ebenen = {
      {22, ohne, "u", false}, {3, ohne, "2", false},  {11, ohne, "0", false},  {30, ohne, "a", false},
      {46, ohne, "c", false}, {18, ohne, "e", false}, {26, ohne, "^", true},   {45, ohne, "q", false},
      {44, ohne, "y", false}, {21, ohne, "z", false}, {44, umschalt, "Y", false},
  };
  return Tastenbelegung("de", ebenen, {{{26, ohne}, {18, ohne}, "\xC3\xAA"}}, 100, ",", alle());
}

// Releases follow the code that was pressed: Z went down as 21 and comes up as 21, although the
// host table says 44.
TEST(Tastenfuehrung, CharacterRoadTypesTheLocalStroke) {
  Tastenfuehrung t(TastaturBauart::iso, KommandoZuordnung::strg, deutsch());
  // The host's Z key (table code 44) typing "z" goes to the local z key.
  EXPECT_EQ(druck(t, 0x06, 0, "z"), S{an(21)});
  EXPECT_EQ(los(t, 0x06, 0), S{ab(21)});
  // Shift+y on the host's Y key lands on local 44 with Shift.
  EXPECT_EQ(druck(t, 0x10, shift, "Y"), (S{an(42), an(44)}));
  EXPECT_EQ(los(t, 0x10, shift), S{ab(44)});
  EXPECT_EQ(druck(t, 0x00, 0, "a"), (S{ab(42), an(30)}));  // Shift no longer needed
  EXPECT_EQ(t.zaehler().ueberZeichen, 3);
  EXPECT_EQ(t.zaehler().andereTaste, 2);  // "a" lands on the key's own code
}

// A key without a character is taken for a dead key only once the host has sent a character; that
// is why "a" is typed first. The finished letter then needs two local strokes, dead key 26 and "e"
// on 18.
TEST(Tastenfuehrung, HostDeadKeyThenComposedLetterTypesTheSequence) {
  Tastenfuehrung t(TastaturBauart::iso, KommandoZuordnung::strg, deutsch());
  druck(t, 0x00, 0, "a");  // the host is known to send characters
  los(t, 0x00, 0);
  // The host's dead key arrives without a character: swallowed.
  EXPECT_EQ(druck(t, 0x22, 0), S{});
  EXPECT_EQ(t.zaehler().totDesHosts, 1);
  EXPECT_EQ(los(t, 0x22, 0), S{ab(23)});  // its own code, though not down
  const auto vorher = t.zaehler();
  // Each stroke of a sequence goes down and up at once, because two strokes cannot both stand for
  // one held host key. The later release of the host's E therefore has nothing left to send.
  EXPECT_EQ(druck(t, 0x0E, 0, "\xC3\xAA"), (S{an(26), ab(26), an(18), ab(18)}));
  EXPECT_EQ(t.zaehler().ueberZeichen, vorher.ueberZeichen + 1);
  EXPECT_EQ(t.zaehler().andereTaste, vorher.andereTaste + 1);
  // The counters go by character, so two strokes add 1 and not 2.
  EXPECT_EQ(t.zaehler().folgen, vorher.folgen + 1);
  EXPECT_EQ(los(t, 0x0E, 0), S{});
}

// Releasing a swallowed key normally sends its table code up. Here that code is 45, which Q is
// holding, and sending it would end the Q early.
TEST(Tastenfuehrung, ReleaseKeepsACodeThatAnotherHostKeyHolds) {
  Tastenfuehrung t(TastaturBauart::iso, KommandoZuordnung::strg, deutsch());
  EXPECT_EQ(druck(t, 0x0C, 0, "q"), S{an(45)});  // host Q types on local 45
  EXPECT_EQ(druck(t, 0x07, 0), S{});             // host X (table code 45) swallowed as a host dead key
  EXPECT_EQ(los(t, 0x07, 0), S{});               // 45 stays down for Q
  EXPECT_EQ(los(t, 0x0C, 0), S{ab(45)});
}

// The euro sign is U+20AC. Ctrl, Shift and U open the entry, then 2, 0, a and c are typed on 3,
// 11, 30 and 46, and Space (57) ends it. Both modifiers come up before the digits, which would
// otherwise be read as shortcuts. The host's own Option and Shift are not pressed.
TEST(Tastenfuehrung, EuroThroughTheUnicodeEntry) {
  Tastenfuehrung t(TastaturBauart::iso, KommandoZuordnung::strg, deutsch());
  t.ausweg = ZeichenAusweg::unicode;
  const auto vorher = t.zaehler();
  const S erwartet{an(29), an(42), an(22), ab(22), ab(42), ab(29), an(3),  ab(3),
                   an(11), ab(11), an(30), ab(30), an(46), ab(46), an(57), ab(57)};
  EXPECT_EQ(druck(t, 0x0E, opt | shift, "\xE2\x82\xAC"), erwartet);
  EXPECT_TRUE(t.gedrueckteModifier().empty());
  const auto z = t.zaehler();
  // One press raises five counters, because it goes by character, finds no local key and leaves
  // through the Unicode entry.
  EXPECT_EQ(z.tasten, vorher.tasten + 1);
  EXPECT_EQ(z.ueberZeichen, vorher.ueberZeichen + 1);
  EXPECT_EQ(z.andereTaste, vorher.andereTaste + 1);
  EXPECT_EQ(z.ohneTaste, vorher.ohneTaste + 1);
  EXPECT_EQ(z.ueberUnicode, vorher.ueberUnicode + 1);
}

// The fallback decides what is sent, but ohneTaste goes up by 1 in each case, even when nothing is
// typed.
TEST(Tastenfuehrung, UntypableCharacterFollowsTheFallback) {
  struct Fall {
    ZeichenAusweg ausweg;
    std::string zeichen;
    S erwartet;
  };
  const Fall faelle[] = {
      {ZeichenAusweg::auslassen, "\xE2\x82\xAC", {}},
      {ZeichenAusweg::stelle, "\xE2\x82\xAC", {an(18)}},  // the key at the host key's place
      {ZeichenAusweg::stelle, "\xCB\x86", {}},             // a spacing accent is dropped
  };
  for (const auto& f : faelle) {
    Tastenfuehrung t(TastaturBauart::iso, KommandoZuordnung::strg, deutsch());
    t.ausweg = f.ausweg;
    EXPECT_EQ(druck(t, 0x0E, 0, f.zeichen), f.erwartet) << text(f.ausweg);
    EXPECT_EQ(t.zaehler().ohneTaste, 1);
  }
  // With Ctrl the key road is taken.
  Tastenfuehrung t(TastaturBauart::iso, KommandoZuordnung::strg, deutsch());
  // The layout has no euro sign, yet Ctrl+E still arrives: with Ctrl held the character is ignored
  // and key 18 is pressed.
  EXPECT_EQ(druck(t, 0x0E, ctrl, "\xE2\x82\xAC"), (S{an(29), an(18)}));
}

// Special keys have their own numbers, apart from the host key codes: 0 gives 115, and 4 has no
// match.
TEST(Tastenfuehrung, SpecialKeysAndForgetting) {
  auto t = ohneBelegung();
  EXPECT_EQ(t.sondertaste(0, true, ModifierBits(0)).schritte, S{an(115)});
  EXPECT_EQ(t.sondertaste(0, false, ModifierBits(0)).schritte, S{ab(115)});
  EXPECT_FALSE(t.sondertaste(4, true, ModifierBits(0)).bekannt);
  druck(t, 0x00, shift | ctrl);
  EXPECT_FALSE(t.gedrueckteModifier().empty());
  t.vergiss();
  EXPECT_TRUE(t.gedrueckteModifier().empty());
  EXPECT_EQ(t.bits(), ModifierBits(0));
  // After forgetting, no bits are set and no modifier is held, so a pointer event has nothing to
  // adjust first.
  EXPECT_EQ(t.vorZeigerereignis(), S{});
}

// Names must match exactly, upper and lower case included; an unknown one gives an empty optional.
TEST(Tastenfuehrung, FallbackNames) {
  EXPECT_EQ(zeichenAusweg("unicode"), ZeichenAusweg::unicode);
  EXPECT_EQ(zeichenAusweg("stelle"), ZeichenAusweg::stelle);
  EXPECT_FALSE(zeichenAusweg("Unicode"));
}

// Only a single spacing accent counts. Two of them, an empty text and the combining form U+0302 do
// not.
TEST(Tastenfuehrung, AccentsAreModifierLettersAndSymbols) {
#if defined(_WIN32)
#endif
  for (const char* akzent : {"^", "`", "\xC2\xB4", "\xCB\x86"}) EXPECT_TRUE(Tastenfuehrung::istAkzent(akzent)) << akzent;
  for (const char* kein : {"a", "^^", "", "\xCC\x82"}) EXPECT_FALSE(Tastenfuehrung::istAkzent(kein)) << kein;
}

// The first query uses up the wait: asked at the very moment typing ended it gives the full
// 16,000,000, and asked again it gives 0.
TEST(Tastenruhe, WaitedForOnce) {
  Tastenruhe r;
  r.eingabeBeendet(100);
  EXPECT_EQ(r.wartezeit(100), 16'000'000u);
  EXPECT_EQ(r.wartezeit(100), 0u);
  Tastenruhe aus(0);
  aus.eingabeBeendet(100);
  // A quiet time of 0 switches waiting off, even when the query at 50 lies before the end of
  // typing at 100.
  EXPECT_EQ(aus.wartezeit(50), 0u);
}

}  // namespace
