// The desktop guard: which reports shield the client and which orders carry
// out the change, as sequences of reports.
#include <gtest/gtest.h>

#include "TrelvaniWindowsRegeln/Desktop/Desktopwaechter.h"

namespace {

using namespace TrelvaniWindowsRegeln;
using M = Desktopmeldung;
using A = Desktopauftrag;
using G = Abschirmgrund;

// One report to the guard and the exact orders it must answer with; an empty list means that
// nothing may happen. With unten set, the orders to shield start with tastenLoesen.
struct Schritt {
  M meldung;
  bool unten;
  std::vector<A> erwartet;
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. An empty grundDanach means that nothing shields the client after the last step.
struct Fall {
  const char* name;
  bool erhoehtGibtAb;
  std::vector<Schritt> schritte;
  std::optional<G> grundDanach;
};

// Reports without data of their own, shared by the sequences and the single tests below.
const M fokus = M::fokusErhalten();
const M sperre = M::sitzungGesperrt();
const M entsperre = M::sitzungEntsperrt();

// An elevated window in front is the special case among the reasons. By default it leads only to a
// hint, and only while the client has the focus; with erhoehtGibtAb it blocks injection and gives
// the focus away like a lock does.
class Folgen : public testing::TestWithParam<Fall> {};

// One guard lives through the whole sequence, so each answer depends on the reports before it: a
// step cannot be moved or dropped without changing what the later ones expect.
TEST_P(Folgen, GibtDieAuftraegeInDieserReihenfolge) {
  const auto& fall = GetParam();
  Desktopwaechter w;
  w.erhoehtGibtAb = fall.erhoehtGibtAb;
  int nr = 0;
  for (const auto& s : fall.schritte) {
    // A mismatch does not end the loop. The later steps still run, and the number tells which one
    // differed first.
    EXPECT_EQ(w.melde(s.meldung, s.unten), s.erwartet) << "Schritt " << nr;
    ++nr;
  }
  EXPECT_EQ(w.grund(), fall.grundDanach);
  // Injection is allowed exactly when no reason is left. This holds because
  // kannAbgeschirmtBedienen keeps its default here; DarfAbgeschirmtBedienen below shows a shielded
  // guard that still allows it.
  EXPECT_EQ(w.einspielenErlaubt(), !fall.grundDanach.has_value());
}

// Orders come only when the shield as a whole begins or ends. In NormalerDesktopNachDerSperre the
// lock blocks injection, Winlogon adds a second reason silently, the unlock removes the first
// silently, and only "Default" frees injection again. Focus and hint are touched only if the
// client had the focus or gets it during the shield, and then anew for each focus report. Keys
// held at the start are released before injection is blocked and once more at the end, although
// unten is false by then.
INSTANTIATE_TEST_SUITE_P(
    Waechter, Folgen,
    testing::Values(
        Fall{"SperreMitFokus",
             false,
             {{fokus, false, {}},
              {sperre, false, {A::einspielenSperren(), A::fokusAbgeben(G::sitzungGesperrt), A::hinweis(G::sitzungGesperrt)}},
              {entsperre, false, {A::einspielenFreigeben(), A::hinweisAufheben()}}},
             std::nullopt},
        Fall{"SperreMitGehaltenerTaste",
             false,
             {{fokus, false, {}},
              {sperre, true,
               {A::tastenLoesen(), A::einspielenSperren(), A::fokusAbgeben(G::sitzungGesperrt),
                A::hinweis(G::sitzungGesperrt)}},
              {entsperre, false, {A::tastenLoesen(), A::einspielenFreigeben(), A::hinweisAufheben()}}},
             std::nullopt},
        Fall{"SperreOhneFokus",
             false,
             {{sperre, false, {A::einspielenSperren()}}, {entsperre, false, {A::einspielenFreigeben()}}},
             std::nullopt},
        Fall{"SichererDesktopUeberDerSperre",
             false,
             {{sperre, false, {A::einspielenSperren()}},
              {M::eingabedesktop("Winlogon"), false, {}},
              {entsperre, false, {}}},
             G::sichererDesktop},
        Fall{"NormalerDesktopNachDerSperre",
             false,
             {{sperre, false, {A::einspielenSperren()}},
              {M::eingabedesktop("WINLOGON"), false, {}},
              {entsperre, false, {}},
              {M::eingabedesktop("Default"), false, {A::einspielenFreigeben()}}},
             std::nullopt},
        Fall{"UnlesbarerDesktop",
             false,
             {{M::eingabedesktop(std::nullopt), false, {A::einspielenSperren()}}},
             G::nichtLesbar},
        Fall{"UnlesbarDannNormal",
             false,
             {{M::eingabedesktop(std::nullopt), false, {A::einspielenSperren()}},
              {M::eingabedesktop("default"), false, {A::einspielenFreigeben()}}},
             std::nullopt},
        Fall{"LeererName", false, {{M::eingabedesktop(""), false, {A::einspielenSperren()}}}, G::fremderDesktop},
        Fall{"BildschirmschonerErsetztFremdenDesktop",
             false,
             {{M::eingabedesktop("Anderer"), false, {A::einspielenSperren()}},
              {M::eingabedesktop("Screen-saver"), false, {}}},
             G::bildschirmschoner},
        Fall{"FokusWaehrendDerAbschirmung",
             false,
             {{sperre, false, {A::einspielenSperren()}},
              {fokus, false, {A::fokusAbgeben(G::sitzungGesperrt), A::hinweis(G::sitzungGesperrt)}},
              {fokus, false, {A::fokusAbgeben(G::sitzungGesperrt), A::hinweis(G::sitzungGesperrt)}},
              {entsperre, false, {A::einspielenFreigeben(), A::hinweisAufheben()}}},
             std::nullopt},
        Fall{"HinweisFuerErhoehtesFenster",
             false,
             {{fokus, false, {}},
              {M::vordergrund(true), false, {A::hinweis(G::erhoehtesFenster)}},
              {M::vordergrund(true), false, {}},
              {M::vordergrund(false), false, {A::hinweisAufheben()}},
              {M::vordergrund(true), false, {A::hinweis(G::erhoehtesFenster)}},
              {M::fokusAbgegeben(), false, {A::hinweisAufheben()}}},
             std::nullopt},
        Fall{"ErhoehtesFensterVorDemFokus",
             false,
             {{M::vordergrund(true), false, {}}, {fokus, false, {A::hinweis(G::erhoehtesFenster)}}},
             std::nullopt},
        Fall{"ErhoehtesFensterGibtAb",
             true,
             {{fokus, false, {}},
              {M::vordergrund(true), false,
               {A::einspielenSperren(), A::fokusAbgeben(G::erhoehtesFenster), A::hinweis(G::erhoehtesFenster)}},
              {M::vordergrund(false), false, {A::einspielenFreigeben(), A::hinweisAufheben()}}},
             std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Desktopwaechter, FokusBleibtWaehrendDerAbschirmungAus) {
  Desktopwaechter w;
  // The orders are ignored here; what counts is the state they leave behind.
  w.melde(sperre, false);
  w.melde(fokus, false);
  // The focus report was answered with fokusAbgeben, so the guard must not note a focus that the
  // client is just giving away.
  EXPECT_FALSE(w.hatFokus);
  EXPECT_TRUE(w.hinweisSteht);
  // The guard never gives the focus back by itself when the shield ends.
  w.melde(entsperre, false);
  EXPECT_FALSE(w.hatFokus);
}

TEST(Desktopwaechter, DarfAbgeschirmtBedienen) {
  Desktopwaechter w;
  // A client that can work under the shield keeps focus and injection. The lock is still noted, so
  // abgeschirmt() and einspielenErlaubt() are true together.
  w.kannAbgeschirmtBedienen = true;
  w.melde(fokus, false);
  // Releasing the held keys is the only order left: nothing is blocked, given away or announced.
  EXPECT_EQ(w.melde(sperre, true), std::vector<A>{A::tastenLoesen()});
  EXPECT_TRUE(w.einspielenErlaubt());
  EXPECT_TRUE(w.abgeschirmt());
  EXPECT_TRUE(w.hatFokus);
  EXPECT_EQ(w.melde(fokus, false), std::vector<A>{});
  // No key is down now, but one was when the shield began, so the release is repeated at its end.
  EXPECT_EQ(w.melde(entsperre, false), std::vector<A>{A::tastenLoesen()});
}

TEST(Desktopwaechter, NamenDerDesktops) {
  // Names are compared whole and without regard to case: "Default2" is foreign although it starts
  // like the normal desktop. An empty name was read and is foreign, too; a missing one means that
  // reading failed.
  const std::vector<std::pair<std::optional<std::string>, std::optional<G>>> faelle{
      {"Default", std::nullopt},        {"DEFAULT", std::nullopt},         {"Winlogon", G::sichererDesktop},
      {"screensaver", G::bildschirmschoner}, {"Screen-Saver", G::bildschirmschoner}, {"Default2", G::fremderDesktop},
      {"", G::fremderDesktop},           {std::nullopt, G::nichtLesbar}};
  // This overload judges a single name without any state, unlike the member without arguments,
  // which weighs everything reported so far.
  for (const auto& [name, grund] : faelle) EXPECT_EQ(Desktopwaechter::grund(name), grund) << name.value_or("(keiner)");
}

TEST(Desktopwaechter, GrundIstDerNiedrigsteRohwert) {
  Desktopwaechter w;
  // Lets an elevated window in front count as a reason to shield, so it can compete with the
  // others.
  w.erhoehtGibtAb = true;
  w.melde(M::vordergrund(true), false);
  w.melde(M::eingabedesktop("Anderer"), false);
  // Reasons add up and grund() names the one with the lowest value, whatever the order of the
  // reports: the foreign desktop goes before the elevated window, and the lock reported last goes
  // before both. Renumbering the enumerators would therefore change the answer.
  EXPECT_EQ(w.grund(), G::fremderDesktop);
  w.melde(sperre, false);
  EXPECT_EQ(w.grund(), G::sitzungGesperrt);
  EXPECT_EQ(static_cast<int>(alleAbschirmgruende.back()), 5);
}

TEST(Erhoehung, Blockiert) {
  struct F {
    std::uint32_t eigen;
    bool ui;
    std::optional<std::uint32_t> vorn;
    bool fenster;
    bool blockiert;
  };
  // Blocked means that the window in front runs at a higher level than we do; equal levels are
  // fine, and ui lifts the block. If the level is unknown, an existing window counts as blocked,
  // and no window at all does not.
  const std::vector<F> faelle{{Erhoehung::mittel, false, Erhoehung::hoch, true, true},
                              {Erhoehung::hoch, false, Erhoehung::hoch, true, false},
                              {Erhoehung::mittel, true, Erhoehung::hoch, true, false},
                              {Erhoehung::mittel, false, std::nullopt, true, true},
                              {Erhoehung::mittel, false, std::nullopt, false, false},
                              {Erhoehung::hoch, false, Erhoehung::mittel, true, false}};
  for (const auto& f : faelle) {
    EXPECT_EQ(Erhoehung::blockiert(f.eigen, f.ui, f.vorn, f.fenster), f.blockiert)
        << std::hex << f.eigen << " " << f.vorn.value_or(0) << " " << f.ui << f.fenster;
  }
}

}  // namespace
