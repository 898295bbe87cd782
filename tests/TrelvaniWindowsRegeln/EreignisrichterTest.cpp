#include "TrelvaniWindowsRegeln/Haken/Ereignisrichter.h"

#include <gtest/gtest.h>

namespace {

using namespace TrelvaniWindowsRegeln;
using U = Ereignisurteil;
constexpr std::uint64_t marke = Ereignisrichter::standardMarke;

TEST(Ereignisrichter, VerdictOfEveryKindOfEvent) {
  const Ereignisrichter r(marke);
  struct Fall {
    Mithoerereignis e;
    U urteil;
  };
  const Fall faelle[] = {
      {Mithoerereignis::maus(0, marke), U::lokaleHand},  // hardware, whatever the extra value
      {Mithoerereignis::taste(0x41, 0x1E, 0x10, marke), U::eigenes},
      {Mithoerereignis::maus(0x1, marke), U::eigenes},
      {Mithoerereignis::maus(0x1, 7), U::fremdEingespielt},
      {Mithoerereignis::taste(0xAD, 0x20, 0x10, 0), U::lokaleHand},  // media key by its virtual key
      {Mithoerereignis::taste(0, 0x22, 0x11, 0), U::lokaleHand},     // media key by its E0 scan code
      {Mithoerereignis::taste(0, 0x22, 0x10, 0), U::fremdEingespielt},
      {Mithoerereignis::taste(0x41, 0x1E, 0x02, 9), U::fremdEingespielt},  // only the lower-level flag
      // Our marker from a lower integrity level can be copied by anyone: foreign.
      {Mithoerereignis::taste(0x41, 0x1E, 0x12, marke), U::fremdEingespielt},
      {Mithoerereignis::maus(0x3, marke), U::fremdEingespielt},
  };
  for (const auto& f : faelle) EXPECT_EQ(r.urteil(f.e), f.urteil);

  Ereignisrichter ohneMedien(marke);
  ohneMedien.medientastenAlsHand = false;
  EXPECT_EQ(ohneMedien.urteil(Mithoerereignis::taste(0xAD, 0x20, 0x10, 0)), U::fremdEingespielt);
  Ereignisrichter vertraut(marke);
  vertraut.markeVonNiedrigererStufe = U::eigenes;
  EXPECT_EQ(vertraut.urteil(Mithoerereignis::taste(0x41, 0x1E, 0x12, marke)), U::eigenes);
  EXPECT_TRUE(gewinntLokal(U::lokaleHand));
  EXPECT_FALSE(gewinntLokal(U::fremdEingespielt));
}

}  // namespace
