/*
 * Drives the setup window's model without a real window: inputs and state changes go in, with
 * explicit times where they matter, and the model hands back a list of orders that the tests
 * compare in sequence. The first tests cover the pairing question, its minimum waiting time and
 * the shown, hidden and minimised window. Later ones turn the resulting state into texts for the
 * window and the notification area, in German and English. The last ones check digit grouping,
 * shortening and the filter for key messages.
 */
#include "TrelvaniWindowsOberflaeche/Modell/Einrichtungsmodell.h"

#include <gtest/gtest.h>

#include "Trelvani/Text/Unicode.h"

using namespace TrelvaniWindowsOberflaeche;
using A = Einrichtungsauftrag;
using E = Einrichtungseingriff;
using F = Einrichtungseingriff::Fall;
using K = TrelvaniWindowsRegeln::KommandoZiel;
using G = TrelvaniWindowsRegeln::Abschirmgrund;
using Auftraege = std::vector<Einrichtungsauftrag>;

namespace {

// The third field, kennung, takes part in the comparison, so two questions with the same digits
// and name can still be different ones.
const Fensterfrage frage{"123456", "Mac", 1};

// A new model starts with its window hidden. This opens it at time 0 and drops the orders from
// that step, so the expected lists in the tests hold only what happens afterwards.
Einrichtungsmodell gezeigt() {
  Einrichtungsmodell m(Einrichtungszustand("PC"));
  m.eingriff(E::einfach(F::einrichtungOeffnen), 0);
  return m;
}

// Each entry is a display name and a key. Inputs select by list position, but the model remembers
// the key, so positions 0 and 1 stand for k1 and k2.
Einrichtungsmodell mitRechnern() {
  auto m = gezeigt();
  m.setze([](Einrichtungszustand& z) { z.gekoppelte = {{"Eins", "k1"}, {"Zwei", "k2"}}; });
  return m;
}

}  // namespace

TEST(Einrichtungszustand, FreshStateAndEquality) {
  const Einrichtungszustand z("PC");
  EXPECT_EQ(z.rechnername, "PC");
  EXPECT_EQ(z.verbindung, Verbindungslage::wartet());
  // One chain covers the flags and the optional fields alike, since an empty optional converts to
  // false.
  EXPECT_FALSE(z.kopplung || z.autostartFest || z.zwischenablage || z.zuletztGekoppelt || z.zwischenablageWartet ||
               z.abschirmung || z.neueVersion);
  EXPECT_EQ(z.autostart, Autostartlage::aus);
  EXPECT_EQ(z.kommando, K::strg);
  EXPECT_EQ(z.annahme, Annahmelage::zu());
  EXPECT_TRUE(z.gekoppelte.empty());

  EXPECT_NE((Fensterfrage{"1", "h", 1}), (Fensterfrage{"1", "h", 2}));
  // The kind of connection and the host name both count in the comparison, so a change in either
  // one is seen as a new state.
  EXPECT_NE(Verbindungslage::verbunden("a"), Verbindungslage::gesteuert("a"));
  EXPECT_NE(Verbindungslage::verbunden("a"), Verbindungslage::verbunden("b"));
  EXPECT_EQ(Verbindungslage::gesteuert("a").host(), "a");
  EXPECT_EQ(Verbindungslage::wartet().host(), std::nullopt);
  // An open state with an end time differs from one without, which the view needs because it words
  // the two differently.
  EXPECT_NE(Annahmelage::offen(), Annahmelage::offen("12:00"));
  EXPECT_NE(Annahmelage::zu(), Annahmelage::gesperrt());
}

// A confirmation counts only after the question has been up for a while. Asked at 10.0, it ignores
// the click at 10.4 and takes the one at 11.0, so the limit lies above 0.4 and at most at 1.0.
TEST(Einrichtungsmodell, QuestionWaitsForTheThinkingTime) {
  auto m = gezeigt();
  EXPECT_EQ(m.setze(frage, 10.0), Auftraege{A::zeigeFenster(false)});
  // While a question is open, no control is to receive the focus on activation; once it is
  // answered, a control gets it again.
  EXPECT_EQ(m.fokusBeimAktivieren(), Einrichtungsfokus::keiner);
  EXPECT_TRUE(m.eingriff(E::einfach(F::kopplungStimmt), 10.4).empty());
  EXPECT_TRUE(m.zustand.kopplung);
  // The same question again keeps its start time.
  EXPECT_TRUE(m.setze(frage, 10.9).empty());
  // Had the repeat at 10.9 restarted the clock, the click at 11.0 would be only 0.1 after the
  // start and would be refused.
  EXPECT_EQ(m.frageSeit, 10.0);
  EXPECT_EQ(m.eingriff(E::einfach(F::kopplungStimmt), 11.0),
            Auftraege{A::beantworteKopplung(Kopplungsentscheid::bestaetigt, frage)});
  EXPECT_FALSE(m.zustand.kopplung);
  EXPECT_FALSE(m.frageSeit);
  EXPECT_EQ(m.fokusBeimAktivieren(), Einrichtungsfokus::bedienelement);
  // With the question gone, neither button may produce a second answer, however late the click
  // comes.
  EXPECT_TRUE(m.eingriff(E::einfach(F::kopplungStimmt), 20.0).empty());
  EXPECT_TRUE(m.eingriff(E::einfach(F::kopplungAbbrechen), 20.0).empty());
}

// Only kennung differs here, yet it counts as a new question. The click at 5.5 is long after the
// first question but just 0.5 after the second, and it is refused, so an answer can't slip through
// on the time of the earlier one.
TEST(Einrichtungsmodell, ADifferentQuestionRestartsTheClock) {
  auto m = gezeigt();
  m.setze(frage, 0.0);
  auto andere = frage;
  andere.kennung = 2;
  EXPECT_EQ(m.setze(andere, 5.0), Auftraege{A::zeigeFenster(false)});
  EXPECT_TRUE(m.eingriff(E::einfach(F::kopplungStimmt), 5.5).empty());
  // Withdrawing the question clears its start time without giving orders, and the window stays
  // open.
  EXPECT_TRUE(m.setze(std::nullopt, 6.0).empty());
  EXPECT_FALSE(m.frageSeit);
  EXPECT_TRUE(m.fensterSichtbar);
}

TEST(Einrichtungsmodell, InputsAndTheirOrders) {
  const auto ab = [](const Fensterfrage& f) { return A::beantworteKopplung(Kopplungsentscheid::abgebrochen, f); };
  struct Fall {
    const char* name;
    std::function<void(Einrichtungsmodell&)> vorher;
    Einrichtungseingriff eingriff;
    Auftraege erwartet;
  };
  const auto versteckt = [](Einrichtungsmodell& m) { m.eingriff(E::einfach(F::fensterSchliessen), 0); };
  const auto mitFrage = [](Einrichtungsmodell& m) { m.setze(frage, 0); };
  const auto minimiert = [](Einrichtungsmodell& m) { m.eingriff(E::einfach(F::fensterMinimiert), 0); };
  const auto nichts = [](Einrichtungsmodell&) {};
  // The sequence of orders is part of the contract. An open question is answered as cancelled
  // first, then the window is hidden, then pairing acceptance is switched off, and beende comes
  // last when quitting. Inputs that change nothing, such as closing a hidden window or minimising
  // twice, give an empty list. Opening is the exception: it repeats both of its orders even when
  // the window is already shown.
  const Fall faelle[] = {
      {"question while hidden", versteckt, E::einfach(F::kopplungAbbrechen), {}},
      {"close without question", nichts, E::einfach(F::fensterSchliessen),
       {A::versteckeFenster(), A::setzeAnnahme(false)}},
      {"close with question", mitFrage, E::einfach(F::fensterSchliessen),
       {ab(frage), A::versteckeFenster(), A::setzeAnnahme(false)}},
      {"close hidden", versteckt, E::einfach(F::fensterSchliessen), {}},
      {"minimise with question", mitFrage, E::einfach(F::fensterMinimiert), {ab(frage), A::setzeAnnahme(false)}},
      {"minimise twice", minimiert, E::einfach(F::fensterMinimiert), {}},
      {"minimise hidden", versteckt, E::einfach(F::fensterMinimiert), {}},
      {"restore", minimiert, E::einfach(F::fensterWiederhergestellt), {A::setzeAnnahme(true)}},
      {"restore not minimised", nichts, E::einfach(F::fensterWiederhergestellt), {}},
      {"open shown", nichts, E::einfach(F::einrichtungOeffnen), {A::zeigeFenster(true), A::setzeAnnahme(true)}},
      {"open hidden", versteckt, E::einfach(F::einrichtungOeffnen), {A::zeigeFenster(true), A::setzeAnnahme(true)}},
      {"quit with question", mitFrage, E::einfach(F::beenden), {ab(frage), A::setzeAnnahme(false), A::beende()}},
      {"quit", nichts, E::einfach(F::beenden), {A::setzeAnnahme(false), A::beende()}},
      {"cancel question", mitFrage, E::einfach(F::kopplungAbbrechen), {ab(frage)}},
      {"same command key", nichts, E::kommandoGewaehlt(K::strg), {}},
      {"other command key", nichts, E::kommandoGewaehlt(K::windowsTaste), {A::setzeKommando(K::windowsTaste)}},
      {"clipboard on", nichts, E::einfach(F::zwischenablageGeklickt), {A::setzeZwischenablage(true)}},
      {"clipboard off", [](Einrichtungsmodell& m) { m.setze([](auto& z) { z.zwischenablage = true; }); },
       E::einfach(F::zwischenablageGeklickt), {A::setzeZwischenablage(false)}},
      {"download without version", nichts, E::einfach(F::ladenGeklickt), {}},
      {"download", [](Einrichtungsmodell& m) { m.setze([](auto& z) { z.neueVersion = NeueVersion{"2", "https://x"}; }); },
       E::einfach(F::ladenGeklickt), {A::oeffneAdresse("https://x")}},
      {"remove without selection", nichts, E::einfach(F::entfernenGeklickt), {}},
  };
  for (const auto& f : faelle) {
    auto m = gezeigt();
    f.vorher(m);
    // Questions in the table are set at 0 and the input comes at 100.0, so the waiting time plays
    // no part in these cases.
    EXPECT_EQ(m.eingriff(f.eingriff, 100.0), f.erwartet) << f.name;
  }
}

TEST(Einrichtungsmodell, QuestionPopsAHiddenOrMinimisedWindow) {
  Einrichtungsmodell m(Einrichtungszustand("PC"));
  // A question that brings the window back also switches acceptance on. With the window already
  // shown, only zeigeFenster(false) is given. The false sets this apart from opening by the user,
  // which passes true.
  EXPECT_EQ(m.setze(frage, 0), (Auftraege{A::zeigeFenster(false), A::setzeAnnahme(true)}));
  EXPECT_TRUE(m.fensterSichtbar);
  auto n = gezeigt();
  n.eingriff(E::einfach(F::fensterMinimiert), 0);
  EXPECT_EQ(n.setze(frage, 0), (Auftraege{A::zeigeFenster(false), A::setzeAnnahme(true)}));
  EXPECT_FALSE(n.minimiert);
}

// The note about the last pairing lasts until the user comes back to the window. Opening it while
// it is already shown is no return and keeps the note; minimising and restoring is one and clears
// it.
TEST(Einrichtungsmodell, ComingBackClearsTheLastPairing) {
  auto m = gezeigt();
  m.setze([](auto& z) { z.zuletztGekoppelt = "Mac"; });
  m.eingriff(E::einfach(F::einrichtungOeffnen), 0);
  EXPECT_TRUE(m.zustand.zuletztGekoppelt);  // already shown: stays
  m.eingriff(E::einfach(F::fensterMinimiert), 0);
  m.eingriff(E::einfach(F::fensterWiederhergestellt), 0);
  EXPECT_FALSE(m.zustand.zuletztGekoppelt);
}

TEST(Einrichtungsmodell, ComingBackClearsTheLastUnsavedRemoval) {
  const auto entfernt = [](Einrichtungszustand& z) {
    z.zuletztEntfernt = UngesicherteEntfernung{"Mac", TrelvaniLeitung::Ungesichert::schreibfehler};
  };
  auto m = gezeigt();
  m.setze(entfernt);
  m.eingriff(E::einfach(F::einrichtungOeffnen), 0);
  EXPECT_TRUE(m.zustand.zuletztEntfernt);  // already shown: stays
  m.eingriff(E::einfach(F::fensterMinimiert), 0);
  m.eingriff(E::einfach(F::fensterWiederhergestellt), 0);
  EXPECT_FALSE(m.zustand.zuletztEntfernt);
  // The note has to be set again because the restore above has cleared it. This second round takes
  // the other way back, closing and reopening.
  m.setze(entfernt);
  m.eingriff(E::einfach(F::fensterSchliessen), 0);
  m.eingriff(E::einfach(F::einrichtungOeffnen), 0);
  EXPECT_FALSE(m.zustand.zuletztEntfernt);
}

TEST(Einrichtungsmodell, AutostartClickByState) {
  struct Fall {
    Autostartlage lage;
    bool fest;
    Auftraege erwartet;
  };
  // A click turns autostart off only when it is on; both off and foreign entries lead to an order
  // to turn it on. An unreadable state gives no order, and with autostartFest set the click has no
  // effect in either direction.
  const Fall faelle[] = {
      {Autostartlage::an, false, {A::setzeAutostart(false)}},
      {Autostartlage::aus, false, {A::setzeAutostart(true)}},
      {Autostartlage::fremd, false, {A::setzeAutostart(true)}},
      {Autostartlage::unlesbar, false, {}},
      {Autostartlage::an, true, {}},
      {Autostartlage::aus, true, {}},
  };
  for (const auto& f : faelle) {
    auto m = gezeigt();
    m.setze([&](auto& z) {
      z.autostart = f.lage;
      z.autostartFest = f.fest;
    });
    EXPECT_EQ(m.eingriff(E::einfach(F::autostartGeklickt), 0), f.erwartet) << text(f.lage) << f.fest;
  }
}

// The first click on remove only arms the confirmation and gives no order; the second one on the
// same selection gives the order to unpair. Selecting another computer in between disarms it, so a
// confirmation meant for k1 can't remove k2.
TEST(Einrichtungsmodell, UnpairingNeedsTwoClicksOnOneSelection) {
  auto m = mitRechnern();
  m.eingriff(E::rechnerGewaehlt(0), 0);
  EXPECT_TRUE(m.eingriff(E::einfach(F::entfernenGeklickt), 0).empty());
  m.eingriff(E::rechnerGewaehlt(1), 0);
  EXPECT_FALSE(m.entfernenBestaetigen);
  EXPECT_TRUE(m.eingriff(E::einfach(F::entfernenGeklickt), 0).empty());
  m.eingriff(E::rechnerGewaehlt(1), 0);  // the same key keeps the confirmation
  EXPECT_EQ(m.eingriff(E::einfach(F::entfernenGeklickt), 0), Auftraege{A::entkopple("k2")});
  // Giving the order also clears the selection, so a third click has nothing left to remove.
  EXPECT_FALSE(m.gewaehlterRechner);

  // No index, one below the list and one just past its two entries are treated alike: selection
  // and confirmation are both dropped, so an armed removal can't survive a selection that points
  // nowhere.
  for (std::optional<std::int64_t> i : {std::optional<std::int64_t>(), std::optional<std::int64_t>(-1),
                                        std::optional<std::int64_t>(2)}) {
    m.eingriff(E::rechnerGewaehlt(0), 0);
    m.eingriff(E::einfach(F::entfernenGeklickt), 0);
    m.eingriff(E::rechnerGewaehlt(i), 0);
    EXPECT_FALSE(m.gewaehlterRechner);
    EXPECT_FALSE(m.entfernenBestaetigen);
  }
}

// State changes passed as a function can't touch the question: the reset inside is undone, because
// a question goes in and out only through its own setze with a time. The list change does take
// effect, and since k2 is no longer in it, the selection and the armed confirmation go with it.
TEST(Einrichtungsmodell, QueuedChangesKeepTheQuestionAndDropAGoneSelection) {
  auto m = mitRechnern();
  m.setze(frage, 0);
  m.eingriff(E::rechnerGewaehlt(1), 0);
  m.eingriff(E::einfach(F::entfernenGeklickt), 0);
  m.setze([](Einrichtungszustand& z) {
    z.kopplung.reset();
    z.gekoppelte = {{"Eins", "k1"}};
  });
  EXPECT_EQ(m.zustand.kopplung, frage);
  EXPECT_FALSE(m.gewaehlterRechner);
  EXPECT_FALSE(m.entfernenBestaetigen);
}

TEST(Einrichtungsansicht, WhatTheWindowShowsPerState) {
  struct Fall {
    const char* name;
    std::function<void(Einrichtungszustand&)> zustand;
    std::function<void(Einrichtungsansicht&, const Texte&)> erwartet;
  };
  using T = Textschluessel;
  // Each case names only what differs from the fresh view, which the loop below builds in full. A
  // field that a case sets without expecting an effect, or an effect it forgets to name, therefore
  // shows up as a mismatch.
  const Fall faelle[] = {
      {"fresh", [](auto&) {}, [](auto&, const Texte&) {}},
      {"connected",
       [](auto& z) { z.verbindung = Verbindungslage::verbunden("Mac&Co"); },
       [](auto& a, const Texte& t) {
         a.status = t.text(T::statusVerbunden);
         a.host = t.text(T::hostName, "Mac&Co");
       }},
      {"controlled",
       [](auto& z) { z.verbindung = Verbindungslage::gesteuert("M"); },
       [](auto& a, const Texte& t) {
         a.status = t.text(T::statusGesteuert);
         a.host = t.text(T::hostName, "M");
       }},
      {"shielded unreadable", [](auto& z) { z.abschirmung = G::nichtLesbar; },
       [](auto& a, const Texte& t) { a.hinweis = t.text(T::hinweisFremderDesktop); }},
      {"identity replaced and settings set aside",
       [](auto& z) { z.ablagehinweise = {Ablagehinweis::einstellungenBeiseite, Ablagehinweis::identitaetErsetzt}; },
       [](auto& a, const Texte& t) { a.hinweis = t.text(T::ablageIdentitaetErsetzt); }},
      {"folder open to others", [](auto& z) { z.ablagehinweise = {Ablagehinweis::ordnerOffen}; },
       [](auto& a, const Texte& t) { a.hinweis = t.text(T::ablageOrdnerOffen); }},
      {"a shield note goes before the data folder's",
       [](auto& z) {
         // Both sources want the same hint line. Only one text fits, and the shield note wins over
         // the one about stored data.
         z.ablagehinweise = {Ablagehinweis::vertrauenBeiseite};
         z.abschirmung = G::nichtLesbar;
       },
       [](auto& a, const Texte& t) { a.hinweis = t.text(T::hinweisFremderDesktop); }},
      {"new version", [](auto& z) { z.neueVersion = NeueVersion{"2.1", "https://u"}; },
       [](auto& a, const Texte& t) { a.aktualisierung = t.text(T::aktualisierungVerfuegbar, "2.1"); }},
      {"open", [](auto& z) { z.annahme = Annahmelage::offen(); },
       [](auto& a, const Texte& t) { a.annahme = t.text(T::annahmeOffen); }},
      {"open until", [](auto& z) { z.annahme = Annahmelage::offen("14:05"); },
       [](auto& a, const Texte& t) { a.annahme = t.text(T::annahmeOffenBis, "14:05"); }},
      {"locked", [](auto& z) { z.annahme = Annahmelage::gesperrt(); },
       [](auto& a, const Texte& t) { a.annahme = t.text(T::annahmeGesperrt); }},
      {"unclear", [](auto& z) { z.annahme = Annahmelage::unklar(); },
       [](auto& a, const Texte& t) { a.annahme = t.text(T::annahmeUnklar); }},
      {"paired while locked",
       [](auto& z) {
         // The pairing that just succeeded takes precedence over the acceptance state, so the
         // locked text gives way to the name of the paired computer.
         z.annahme = Annahmelage::gesperrt();
         z.zuletztGekoppelt = "Mac";
       },
       [](auto& a, const Texte& t) { a.annahme = t.text(T::gekoppeltMit, "Mac"); }},
      {"paired but not saved",
       [](auto& z) {
         z.zuletztGekoppelt = "Mac";
         z.zuletztUngesichert = TrelvaniLeitung::Ungesichert::neuereVersion;
       },
       [](auto& a, const Texte& t) {
         // When the pairing could not be saved, the line is made of two texts joined by a space:
         // the result first, then the reason.
         a.annahme = t.text(T::gekoppeltUngesichert, "Mac") + " " + t.text(T::ungesichertNeuer);
       }},
      {"removed but not saved, over an earlier pairing",
       [](auto& z) {
         // Three states compete for one line here. The unsaved removal beats the earlier pairing,
         // which in turn beats the open acceptance, and its text has three parts: the result, the
         // reason and what follows after a restart.
         z.annahme = Annahmelage::offen();
         z.zuletztGekoppelt = "Mac";
         z.zuletztEntfernt = UngesicherteEntfernung{"Alt", TrelvaniLeitung::Ungesichert::schreibfehler};
       },
       [](auto& a, const Texte& t) {
         a.annahme = t.text(T::entferntUngesichert, "Alt") + " " + t.text(T::ungesichertSchreibfehler) + " " +
                     t.text(T::entferntNachNeustart);
       }},
      {"autostart on", [](auto& z) { z.autostart = Autostartlage::an; },
       [](auto& a, const Texte&) { a.autostartAn = true; }},
      {"autostart foreign", [](auto& z) { z.autostart = Autostartlage::fremd; },
       [](auto& a, const Texte& t) { a.autostartHinweis = t.text(T::autostartFremd); }},
      {"autostart unreadable", [](auto& z) { z.autostart = Autostartlage::unlesbar; },
       [](auto& a, const Texte& t) {
         // An unreadable state blocks the checkbox, in step with the model, which gives no order
         // for a click in that state.
         a.autostartBedienbar = false;
         a.autostartHinweis = t.text(T::autostartUnlesbar);
       }},
      {"installer on",
       [](auto& z) {
         z.autostart = Autostartlage::an;
         z.autostartFest = true;
       },
       [](auto& a, const Texte& t) {
         a.autostartAn = true;
         a.autostartBedienbar = false;
         a.autostartHinweis = t.text(T::autostartFestAn);
       }},
      {"installer off", [](auto& z) { z.autostartFest = true; },
       [](auto& a, const Texte& t) {
         a.autostartBedienbar = false;
         a.autostartHinweis = t.text(T::autostartFestAus);
       }},
      {"installer foreign",
       [](auto& z) {
         // The foreign entry keeps its own note even when autostartFest is set; the flag only adds
         // that the checkbox can't be used, and the box stays unticked.
         z.autostart = Autostartlage::fremd;
         z.autostartFest = true;
       },
       [](auto& a, const Texte& t) {
         a.autostartBedienbar = false;
         a.autostartHinweis = t.text(T::autostartFremd);
       }},
      {"clipboard waiting",
       [](auto& z) {
         // The waiting note needs both flags. With sharing switched off, the next case expects the
         // wait to leave no trace in the view.
         z.zwischenablage = true;
         z.zwischenablageWartet = true;
       },
       [](auto& a, const Texte& t) {
         a.zwischenablageAn = true;
         a.zwischenablageHinweis = t.text(T::zwischenablageSpaeter);
       }},
      {"clipboard off waiting", [](auto& z) { z.zwischenablageWartet = true; }, [](auto&, const Texte&) {}},
      {"windows key", [](auto& z) { z.kommando = K::windowsTaste; },
       [](auto& a, const Texte&) { a.kommando = K::windowsTaste; }},
      {"paired hosts", [](auto& z) { z.gekoppelte = {{"Eins", "k1"}, {"Zwei", "k2"}}; },
       [](auto& a, const Texte&) { a.gekoppelte = {"Eins  (k1)", "Zwei  (k2)"}; }},
  };
  for (auto sprache : {Sprache::de, Sprache::en}) {
    const Texte t{sprache};
    for (const auto& f : faelle) {
      // The ampersand in the computer name sends a special character through the whole path;
      // t.text doubles it, so the window shows one character instead of an access key.
      Einrichtungsmodell m(Einrichtungszustand("Büro&PC"));
      m.setze(f.zustand);
      Einrichtungsansicht erwartet;
      erwartet.titel = t.text(T::fenstertitel);
      erwartet.status = t.text(T::statusWartet);
      erwartet.host = t.text(T::hostKeiner);
      erwartet.eigenerName = t.text(T::eigenerName, "Büro&PC");
      erwartet.laden = t.text(T::aktualisierungLaden);
      erwartet.kopplungGruppe = t.text(T::kopplungGruppe);
      erwartet.stimmt = t.text(T::kopplungStimmt);
      erwartet.abbrechen = t.text(T::kopplungAbbrechen);
      erwartet.einstellungenGruppe = t.text(T::einstellungenGruppe);
      erwartet.autostart = t.text(T::autostart);
      erwartet.autostartBedienbar = true;
      erwartet.zwischenablage = t.text(T::zwischenablage);
      erwartet.kommandoGruppe = t.text(T::kommandoGruppe);
      erwartet.kommandoStrg = t.text(T::kommandoStrg);
      erwartet.kommandoWindows = t.text(T::kommandoWindows);
      erwartet.gekoppelteGruppe = t.text(T::gekoppelteGruppe);
      erwartet.gekoppelteKeine = t.text(T::gekoppelteKeine);
      erwartet.entfernen = t.text(T::entfernen);
      // The case runs last so that it can override the defaults set above.
      f.erwartet(erwartet, t);
      EXPECT_EQ(m.ansicht(t), erwartet) << f.name << " " << text(sprache);
    }
  }
}

TEST(Einrichtungsansicht, QuestionSelectionAndRemoval) {
  const Texte t{Sprache::de};
  auto m = mitRechnern();
  m.setze(Fensterfrage{"1234567", "A&B", 9}, 0);
  m.eingriff(E::rechnerGewaehlt(1), 0);
  m.eingriff(E::einfach(F::entfernenGeklickt), 0);
  auto a = m.ansicht(t);
  EXPECT_TRUE(a.kopplungSichtbar);
  // The ampersand in the name is doubled for the label, and the digits are grouped from the right,
  // which leaves the short group of 1234567 in front: 1, 234, 567.
  EXPECT_EQ(a.kopplungFrage, "„A&&B“ möchte diesen Rechner steuern. Zeigt der Mac dieselbe Zahl?");
  EXPECT_EQ(a.kopplungZahl, "1 234 567");
  EXPECT_EQ(a.gewaehlt, 1);
  // One click has armed the removal, so the button now carries the confirming question instead of
  // its usual text.
  EXPECT_EQ(a.entfernen, "Wirklich &entfernen?");
  EXPECT_TRUE(a.entfernenBedienbar);
  // A selection that is not listed: no index, but the button stays usable.
  m.gewaehlterRechner = "weg";
  a = m.ansicht(t);
  // The view looks the key up in the list to find the index. Whether the button is usable depends
  // on there being a selection, not on finding it.
  EXPECT_EQ(a.gewaehlt, std::nullopt);
  EXPECT_TRUE(a.entfernenBedienbar);
}

TEST(Infobereichansicht, TooltipAndMenu) {
  Einrichtungsmodell m(Einrichtungszustand("PC"));
  const Texte en{Sprache::en};
  EXPECT_EQ(m.infobereich(en), (Infobereichansicht{"Trelvani – waiting for the Mac", "Waiting for the controlling Mac.",
                                                    "&Setup…", std::nullopt, "&Quit"}));
  m.setze([](auto& z) {
    z.verbindung = Verbindungslage::gesteuert("A&B");
    z.neueVersion = NeueVersion{"3.0", "https://x"};
  });
  const auto i = m.infobereich(Texte{Sprache::de});
  // The short info shows the name with its single ampersand, unlike the labels in the window,
  // where it would be doubled.
  EXPECT_EQ(i.kurzinfo, "Trelvani – gesteuert von A&B");
  EXPECT_EQ(i.aktualisierung, "&Neue Version 3.0 laden…");
  m.setze([](auto& z) { z.verbindung = Verbindungslage::verbunden(std::string(200, 'x')); });
  const auto lang = m.infobereich(en).kurzinfo;
  // The limit of 127 includes the ellipsis, so a name of 200 characters is cut to fit with it.
  EXPECT_EQ(Trelvani::Text::scalars(lang).size(), 127u);
  // The ellipsis takes three bytes in UTF-8, which is why the last three bytes are compared.
  EXPECT_EQ(lang.substr(lang.size() - 3), "…");
}

TEST(Einrichtungsmodell, GroupingAndShortening) {
  EXPECT_EQ(Einrichtungsmodell::gruppiert("123456"), "123 456");
  EXPECT_EQ(Einrichtungsmodell::gruppiert("1234567"), "1 234 567");
  EXPECT_EQ(Einrichtungsmodell::gruppiert("12"), "12");
  EXPECT_EQ(Einrichtungsmodell::gruppiert(""), "");
  EXPECT_EQ(Einrichtungsmodell::gekuerzt(std::string(127, 'a'), 127), std::string(127, 'a'));
  // One unit over the limit costs two characters, because the ellipsis needs room as well: 126
  // letters plus the ellipsis make 127.
  EXPECT_EQ(Einrichtungsmodell::gekuerzt(std::string(128, 'a'), 127), std::string(126, 'a') + "…");
  // A character outside the basic plane takes two units and is never halved.
  const std::string emoji = "\U0001F600";
  // The text has 125 + 2 + 1 = 128 units. Cutting at 126 would split the emoji, so it goes
  // entirely and the result is 126 units long, one below the limit.
  EXPECT_EQ(Einrichtungsmodell::gekuerzt(std::string(125, 'a') + emoji + "b", 127), std::string(125, 'a') + "…");
  // With one letter fewer in front, the emoji ends exactly at 126 and stays; the ellipsis fills
  // the last unit.
  EXPECT_EQ(Einrichtungsmodell::gekuerzt(std::string(124, 'a') + emoji + "bc", 127), std::string(124, 'a') + emoji + "…");
}

// The filter is narrow: two message numbers are dropped, and the neighbouring ones tested here
// must still get through.
TEST(Einrichtungstasten, DropsCharacterMessagesOnly) {
  EXPECT_TRUE(Einrichtungstasten::verwirft(0x102));
  EXPECT_TRUE(Einrichtungstasten::verwirft(0x103));
  EXPECT_FALSE(Einrichtungstasten::verwirft(0x106));
  EXPECT_FALSE(Einrichtungstasten::verwirft(0x100));
  EXPECT_FALSE(Einrichtungstasten::verwirft(0x104));
}
