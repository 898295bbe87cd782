/*
 * Input events seen by the hooks are sorted into three origins: the local hand, our own injection
 * and injection by others. The judge looks at the event's flags, its extra value and, for keys,
 * the virtual key and scan code; it keeps only settings, so the events can be judged in any order.
 * gewinntLokal then says whether a verdict lets the local side win.
 */
#include "TrelvaniWindowsRegeln/Haken/Ereignisrichter.h"

#include <gtest/gtest.h>

namespace {

using namespace TrelvaniWindowsRegeln;
using U = Ereignisurteil;
constexpr std::uint64_t marke = Ereignisrichter::standardMarke;
namespace K = Hookkennzeichen;
constexpr std::uint32_t eingespielt = K::tasteEingespielt;
// Windows sets the plain injected flag along with the one for a lower level, so a real event
// carries both.
constexpr std::uint32_t tiefer = K::tasteEingespielt | K::tasteNiedrigereStufe;
constexpr std::uint32_t lautlos = 0xAD;  // VK_VOLUME_MUTE

TEST(Ereignisrichter, VerdictOfEveryKindOfEvent) {
  const Ereignisrichter r(marke);
  struct Fall {
    Mithoerereignis e;
    U urteil;
  };
  // The marker counts only on injected events. Scan code 0x22 is a media key only with the
  // extended flag; without it the same code is foreign.
  const Fall faelle[] = {
      {Mithoerereignis::maus(0, marke), U::lokaleHand},  // hardware, whatever the extra value
      {Mithoerereignis::taste(0x41, 0x1E, eingespielt, marke), U::eigenes},
      {Mithoerereignis::maus(K::mausEingespielt, marke), U::eigenes},
      {Mithoerereignis::maus(K::mausEingespielt, 7), U::fremdEingespielt},
      {Mithoerereignis::taste(lautlos, 0x20, eingespielt, 0), U::lokaleHand},  // media key by its virtual key
      // A media key by its E0 scan code.
      {Mithoerereignis::taste(0, 0x22, eingespielt | K::tasteErweitert, 0), U::lokaleHand},
      {Mithoerereignis::taste(0, 0x22, eingespielt, 0), U::fremdEingespielt},
      // Only the lower-level flag.
      {Mithoerereignis::taste(0x41, 0x1E, K::tasteNiedrigereStufe, 9), U::fremdEingespielt},
      // Our marker from a lower integrity level can be copied by anyone: foreign.
      {Mithoerereignis::taste(0x41, 0x1E, tiefer, marke), U::fremdEingespielt},
      {Mithoerereignis::maus(K::mausEingespielt | K::mausNiedrigereStufe, marke), U::fremdEingespielt},
  };
  for (const auto& f : faelle) EXPECT_EQ(r.urteil(f.e), f.urteil);

  Ereignisrichter ohneMedien(marke);
  // Without this setting an injected media key is judged like any other injected key.
  ohneMedien.medientastenAlsHand = false;
  EXPECT_EQ(ohneMedien.urteil(Mithoerereignis::taste(lautlos, 0x20, eingespielt, 0)), U::fremdEingespielt);
  Ereignisrichter vertraut(marke);
  // This setting replaces the verdict for events with our marker from a lower level.
  vertraut.markeVonNiedrigererStufe = U::eigenes;
  EXPECT_EQ(vertraut.urteil(Mithoerereignis::taste(0x41, 0x1E, tiefer, marke)), U::eigenes);
  EXPECT_TRUE(gewinntLokal(U::lokaleHand));
  EXPECT_FALSE(gewinntLokal(U::fremdEingespielt));
}

}  // namespace
