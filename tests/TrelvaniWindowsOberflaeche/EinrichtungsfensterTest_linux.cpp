// The set-up window on its own thread over the stand-in: what it shows per
// state, how clicks, keys, the tray icon and its menu become orders, and
// the pairing question's answer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <Win32.h>

#include "TestSupport/TempDir.h"
#include "TrelvaniDraht/Warten.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Symbolbild.h"
#include "TrelvaniWindowsOberflaeche/Oberflaeche/Win32Oberflaeche.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using namespace TrelvaniWindowsOberflaeche;
using namespace std::chrono_literals;
namespace S = Win32Ersatz::Steuerung;
using A = Einrichtungsauftrag;
using El = Einrichtungselement;
using K = TrelvaniWindowsRegeln::KommandoZiel;

// Tests act from their own thread while the window runs on another. The pattern is to cause
// something, wait with ruhig, and only then look at the window or at the orders collected.
class Einrichtungsfenster : public testing::Test {
 protected:
  void SetUp() override { S::vergissOberflaeche(); }
  void TearDown() override {
    // Tests that stopped the window themselves come through here as well, so a second stop must
    // also report success.
    if (fenster) {
      EXPECT_TRUE(fenster->stoppe());
    }
    // The window must go here and not with the fixture's members: schloss and auftraege are
    // declared after it and would be destroyed first, while its callback uses both.
    fenster.reset();
    S::keineFehler();
    S::vergissOberflaeche();
  }

  void baue(Einrichtungszustand zustand = Einrichtungszustand("Büro"), Sprache sprache = Sprache::de,
            Win32Oberflaeche::Adresspruefung pruefung = nullptr) {
    fenster = std::make_unique<Win32Oberflaeche>(
        std::move(zustand), Texte{sprache}, true, true,
        [this](const Einrichtungsauftrag& a) {
          // The orders are added by the window's callback and taken by the test thread, so both
          // sides hold the lock.
          std::lock_guard<std::mutex> sperre(schloss);
          auftraege.push_back(a);
        },
        std::move(pruefung));
  }
  void starte(Einrichtungszustand zustand = Einrichtungszustand("Büro"), Sprache sprache = Sprache::de) {
    baue(std::move(zustand), sprache);
    fenster->starte();
    ruhig();
  }
  // Waits until the UI thread has handled everything posted so far.
  void ruhig() { ASSERT_TRUE(S::warteAufFaden(kind(El::status))); }
  // Empties the list, so each call gives just the orders since the last one. Some tests call it
  // only to drop what opening the window ordered.
  std::vector<Einrichtungsauftrag> nimmAuftraege() {
    std::lock_guard<std::mutex> sperre(schloss);
    return std::exchange(auftraege, {});
  }
  // Dereferences without a check: the window must exist and have this control.
  std::uintptr_t kind(El e) { return *S::kind(fenster->fenster(), static_cast<int>(e)); }
  // Returns a copy because the pointer leads into the local description. A missing control gives
  // an empty description, so the comparison fails instead of the test crashing.
  Win32Oberflaeche::Kindbeschreibung zeigt(El e) {
    const auto b = fenster->beschreibe();
    const auto* k = b.kind(e);
    return k ? *k : Win32Oberflaeche::Kindbeschreibung{};
  }

  // Declared before ersatz, which takes its path while being constructed.
  TestSupport::TempDir maschine;
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", maschine.path()};
  std::unique_ptr<Win32Oberflaeche> fenster;
  std::mutex schloss;
  std::vector<Einrichtungsauftrag> auftraege;
};

TEST_F(Einrichtungsfenster, StartsHiddenWithEveryControlAndTheTrayIcon) {
  starte();
  const auto b = fenster->beschreibe();
  EXPECT_EQ(b.titel, "Trelvani – Einrichtung");
  EXPECT_FALSE(b.sichtbar);
  EXPECT_EQ(b.dpi, 96);
  ASSERT_EQ(b.kinder.size(), 24u);
  // The children must come in the order of alleElemente, not merely be complete.
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(b.kinder[i].kennung, static_cast<int>(alleElemente()[i]));
  EXPECT_EQ(zeigt(El::status).text, "Wartet auf den steuernden Mac.");
  EXPECT_EQ(zeigt(El::eigenerName).text, "Dieser Rechner: Büro");
  EXPECT_EQ(zeigt(El::stimmt).klasse, "BUTTON");
  EXPECT_TRUE(zeigt(El::stimmt).tabstopp);
  EXPECT_FALSE(zeigt(El::stimmt).sichtbar);  // no question
  EXPECT_EQ(zeigt(El::autostart).stelle, (Fensterstelle{28, 114, 404, 22}));
  EXPECT_EQ(zeigt(El::gekoppelteKeine).stelle, (Fensterstelle{28, 272, 404, 22}));
  // With nothing paired the list is hidden and left out of the layout, and the text
  // gekoppelteKeine is shown in the place meant for it.
  EXPECT_EQ(zeigt(El::gekoppelteListe).stelle, (Fensterstelle{0, 0, 10, 10}));
  EXPECT_FALSE(zeigt(El::gekoppelteListe).sichtbar);
  int hoehe = 0, gewicht = 0;
  EXPECT_EQ(S::schriftVon(kind(El::kopplungZahl), &hoehe, &gewicht), "Segoe UI");
  // A negative height asks Windows for the height of the characters rather than of the whole line
  // cell.
  EXPECT_EQ(hoehe, -36);
  EXPECT_EQ(gewicht, 600);

  const auto symbole = S::infobereich();
  ASSERT_EQ(symbole.size(), 1u);
  EXPECT_EQ(symbole[0].kennung, 1u);
  EXPECT_EQ(symbole[0].flags, 0x87u);
  EXPECT_EQ(symbole[0].rueckruf, 0x8002u);
  EXPECT_EQ(symbole[0].version, 4u);
  EXPECT_EQ(symbole[0].kurzinfo, "Trelvani – wartet auf den Mac");
  EXPECT_EQ(S::symbolbild(symbole[0].symbol), Symbolbild::pixel(16, false));
  EXPECT_EQ(GetPropW(reinterpret_cast<HWND>(fenster->fenster()), L"Trelvani.Produkt"), reinterpret_cast<HANDLE>(1));

  // Counted while the window lives. The drop below this number shows that there were objects to
  // free, without which the final 0 would prove nothing.
  const auto objekte = S::gdiObjekte();
  EXPECT_TRUE(fenster->stoppe());
  EXPECT_TRUE(S::infobereich().empty());
  EXPECT_LT(S::gdiObjekte(), objekte);
  EXPECT_EQ(S::gdiObjekte(), 0u);
}

TEST_F(Einrichtungsfenster, ShowsEachStateInBothLanguages) {
  struct Fall {
    std::function<void(Einrichtungszustand&)> aenderung;
    El element;
    const char* de;
    const char* en;
  };
  // In control texts a single ampersand marks the access key, as in "&Remove", so the one in the
  // name "Mac&Co" has to be doubled to be shown.
  const Fall faelle[] = {
      {[](auto& z) { z.verbindung = Verbindungslage::gesteuert("Mac&Co"); }, El::host, "Steuernder Mac: Mac&&Co",
       "Controlling Mac: Mac&&Co"},
      {[](auto& z) { z.annahme = Annahmelage::gesperrt(); }, El::annahme,
       "Koppeln geht nur bei entsperrtem Bildschirm.", "Pairing needs an unlocked screen."},
      {[](auto& z) { z.abschirmung = TrelvaniWindowsRegeln::Abschirmgrund::sichererDesktop; }, El::hinweis,
       "Windows zeigt gerade eine Sicherheitsabfrage. Sie lässt sich nur an diesem Rechner beantworten.",
       "Windows is showing a security prompt. It can only be answered on this computer."},
      {[](auto& z) { z.autostart = Autostartlage::fremd; }, El::autostartHinweis,
       "Für den Start beim Anmelden ist eine andere Kopie von Trelvani eingetragen.",
       "A different copy of Trelvani is registered to start at sign-in."},
      {[](auto& z) { z.neueVersion = NeueVersion{"2.0", "https://x"}; }, El::aktualisierung,
       "Neue Version 2.0 verfügbar.", "New version 2.0 available."},
      {[](auto& z) { z.gekoppelte = {{"Mac", "k"}}; }, El::entfernen, "&Entfernen", "&Remove"},
  };
  // The process allows one running window at a time, so the German one is stopped before the
  // English one starts.
  for (auto sprache : {Sprache::de, Sprache::en}) {
    starte(Einrichtungszustand("Büro"), sprache);
    fenster->oeffneEinrichtung();
    for (const auto& f : faelle) {
      // The changes add up: each case works on the state the cases before it left behind.
      fenster->setze(f.aenderung);
      ruhig();
      const auto k = zeigt(f.element);
      EXPECT_EQ(k.text, sprache == Sprache::de ? f.de : f.en);
      EXPECT_TRUE(k.sichtbar) << k.text;
    }
    ASSERT_TRUE(fenster->stoppe());
  }
}

TEST_F(Einrichtungsfenster, LayoutFollowsTheWindowsDpi) {
  // Set before the start so that the very first layout already uses it.
  S::setzeDpi(144);
  starte();
  EXPECT_EQ(fenster->beschreibe().dpi, 144);
  // 144 over 96 is a factor of 1.5: 28 becomes 42, 114 becomes 171, 404 becomes 606 and 22 becomes
  // 33.
  EXPECT_EQ(zeigt(El::autostart).stelle, (Fensterstelle{42, 171, 606, 33}));
  S::aendereDpi(fenster->fenster(), 96);
  ruhig();
  // Back at 96 the numbers are exactly those of a window started there, and the font has to follow
  // along with the layout.
  EXPECT_EQ(zeigt(El::autostart).stelle, (Fensterstelle{28, 114, 404, 22}));
  int hoehe = 0;
  S::schriftVon(kind(El::status), &hoehe);
  EXPECT_EQ(hoehe, -12);
}

TEST_F(Einrichtungsfenster, PairingQuestionIsAnsweredOnlyByTheButton) {
  starte();
  // With a foreign window in front, the question has to draw attention by staying on top and
  // flashing.
  S::fremdesFensterVorn();
  std::vector<std::pair<int, Kopplungsentscheid>> antworten;
  std::mutex a;
  // Makes an answer function that records its number, so the test sees which prompt heard what and
  // in which order. It refers to locals of the test, so each question must be answered before the
  // test ends.
  const auto merke = [&](int nummer) {
    return [&, nummer](Kopplungsentscheid e) {
      std::lock_guard<std::mutex> sperre(a);
      antworten.push_back({nummer, e});
    };
  };
  fenster->zeige(Fensterfrage{"123456", "Mac", 77}, merke(1));
  ruhig();
  const auto b = fenster->beschreibe();
  EXPECT_TRUE(b.sichtbar);
  EXPECT_TRUE(S::obenauf(fenster->fenster()));
  EXPECT_EQ(S::geblinkt(), std::vector<std::uintptr_t>{fenster->fenster()});
  EXPECT_EQ(b.kind(El::kopplungZahl)->text, "123 456");
  EXPECT_TRUE(b.kind(El::stimmt)->sichtbar);
  // The window was hidden, and becoming visible for the question also orders pairing to be opened.
  EXPECT_EQ(nimmAuftraege(), std::vector<A>{A::setzeAnnahme(true)});

  // A newer question replaces the first, whose prompt hears "cancelled".
  fenster->zeige(Fensterfrage{"654321", "Mac", 77}, merke(2));
  // Longer than the second during which a confirmation is ignored, so the posted command below is
  // not dropped merely for coming too early.
  std::this_thread::sleep_for(1100ms);
  ruhig();
  // Another window posts the button's command: nothing happens.
  PostMessageW(reinterpret_cast<HWND>(fenster->fenster()), 0x0111, 1013, 0);
  ruhig();
  EXPECT_TRUE(nimmAuftraege().empty());
  S::klicke(kind(El::stimmt));
  ruhig();
  // The question was handed in with 77 but is reported with 2, as the second one this window has
  // shown.
  const auto frage = Fensterfrage{"654321", "Mac", 2};
  EXPECT_EQ(nimmAuftraege(), std::vector<A>{A::beantworteKopplung(Kopplungsentscheid::bestaetigt, frage)});
  {
    std::lock_guard<std::mutex> sperre(a);
    // Each prompt hears exactly one answer, the replaced one first.
    EXPECT_EQ(antworten, (std::vector<std::pair<int, Kopplungsentscheid>>{{1, Kopplungsentscheid::abgebrochen},
                                                                          {2, Kopplungsentscheid::bestaetigt}}));
  }
  EXPECT_FALSE(zeigt(El::stimmt).sichtbar);
  EXPECT_FALSE(S::obenauf(fenster->fenster()));
}

TEST_F(Einrichtungsfenster, WithdrawnQuestionAndTooEarlyConfirmation) {
  starte();
  // A promise can be set only once, so a second answer to the same question would throw.
  std::promise<Kopplungsentscheid> antwort;
  fenster->zeige(Fensterfrage{"111222", "Mac", 0}, [&](Kopplungsentscheid e) { antwort.set_value(e); });
  ruhig();
  S::klicke(kind(El::stimmt));  // within the second of thought
  ruhig();
  // The only order comes from the window opening. The early click neither confirms nor ends the
  // question.
  EXPECT_EQ(nimmAuftraege(), std::vector<A>{A::setzeAnnahme(true)});
  fenster->nimmZurueck();
  ruhig();
  auto zukunft = antwort.get_future();
  // No waiting time: once the thread is idle the answer must already have been given.
  ASSERT_EQ(zukunft.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(zukunft.get(), Kopplungsentscheid::abgebrochen);
  EXPECT_FALSE(zeigt(El::kopplungGruppe).sichtbar);
  // Withdrawing removes the question but leaves the window open.
  EXPECT_TRUE(fenster->beschreibe().sichtbar);
}

TEST_F(Einrichtungsfenster, ClicksBecomeOrdersAndMarksFollowTheState) {
  auto zustand = Einrichtungszustand("Büro");
  zustand.gekoppelte = {{"Eins", "k1"}, {"Zwei", "k2"}};
  starte(zustand);
  fenster->oeffneEinrichtung();
  ruhig();
  EXPECT_EQ(nimmAuftraege(), std::vector<A>{A::setzeAnnahme(true)});
  EXPECT_TRUE(fenster->beschreibe().sichtbar);
  EXPECT_EQ(S::vorn(), fenster->fenster());
  EXPECT_EQ(S::fokus(), kind(El::autostart));  // the first tab stop

  S::klicke(kind(El::autostart));
  S::klicke(kind(El::zwischenablage));
  S::klicke(kind(El::kommandoWindows));
  // Gives no order. The click on the Windows key before it changed nothing in the state, where
  // strg is still the choice, so four clicks make three orders.
  S::klicke(kind(El::kommandoStrg));
  ruhig();
  EXPECT_EQ(nimmAuftraege(), (std::vector<A>{A::setzeAutostart(true), A::setzeZwischenablage(true),
                                             A::setzeKommando(K::windowsTaste)}));
  // A click only asks. The marks show the state, which changes when setze reports the new value.
  EXPECT_FALSE(zeigt(El::autostart).gesetzt);  // until the client reports the new state
  EXPECT_TRUE(zeigt(El::kommandoStrg).gesetzt);
  EXPECT_FALSE(zeigt(El::kommandoWindows).gesetzt);
  fenster->setze([](auto& z) { z.autostart = Autostartlage::an; });
  ruhig();
  EXPECT_TRUE(zeigt(El::autostart).gesetzt);

  EXPECT_FALSE(zeigt(El::entfernen).bedienbar);
  // Removing needs a selected entry. Index 1 is "Zwei", so the order further down carries its key
  // k2 and not the name.
  S::waehle(kind(El::gekoppelteListe), 1);
  // The first click only turns the button into a question; the order follows on the second.
  S::klicke(kind(El::entfernen));
  ruhig();
  EXPECT_EQ(zeigt(El::entfernen).text, "Wirklich &entfernen?");
  S::klicke(kind(El::entfernen));
  ruhig();
  EXPECT_EQ(nimmAuftraege(), std::vector<A>{A::entkopple("k2")});

  // While the entry cannot be read there is nothing sensible to switch, so the box is disabled and
  // a click on it gives no order.
  fenster->setze([](auto& z) { z.autostart = Autostartlage::unlesbar; });
  ruhig();
  EXPECT_FALSE(zeigt(El::autostart).bedienbar);
  S::klicke(kind(El::autostart));
  ruhig();
  EXPECT_TRUE(nimmAuftraege().empty());
}

TEST_F(Einrichtungsfenster, KeysEscapeAndAccessKeys) {
  starte();
  fenster->oeffneEinrichtung();
  ruhig();
  // Drops the order from opening the window, so that the checks below see only what the keys
  // cause.
  nimmAuftraege();
  S::drueckeTaste('Z');  // a plain letter reaches nothing
  ruhig();
  EXPECT_TRUE(nimmAuftraege().empty());
  S::drueckeTaste('Z', true);  // Alt+Z: "&Zwischenablage ..."
  ruhig();
  EXPECT_EQ(nimmAuftraege(), std::vector<A>{A::setzeZwischenablage(true)});
  EXPECT_EQ(S::fokus(), kind(El::zwischenablage));
  S::drueckeTaste(0x09);  // Tab
  ruhig();
  EXPECT_EQ(S::fokus(), kind(El::kommandoStrg));
  S::drueckeTaste(0x1B);  // Escape hides like the close box
  ruhig();
  // Hiding the window closes pairing again. The window itself is kept, as its handle shows.
  EXPECT_EQ(nimmAuftraege(), std::vector<A>{A::setzeAnnahme(false)});
  EXPECT_FALSE(fenster->beschreibe().sichtbar);
  EXPECT_NE(fenster->fenster(), 0u);
}

TEST_F(Einrichtungsfenster, TrayIconMenuAndExplorerRestart) {
  auto zustand = Einrichtungszustand("Büro");
  zustand.verbindung = Verbindungslage::verbunden("A&B");
  starte(zustand);
  // The tooltip has no access keys, so here the ampersand stays single, unlike in the controls.
  EXPECT_EQ(S::infobereich().at(0).kurzinfo, "Trelvani – verbunden mit A&B");
  // Baseline for the next step: a change that affects neither icon nor tooltip must not call the
  // shell at all.
  const auto aufrufe = S::symbolaufrufe().size();
  fenster->setze([](auto& z) { z.kommando = K::windowsTaste; });
  ruhig();
  EXPECT_EQ(S::symbolaufrufe().size(), aufrufe);  // nothing changed for the shell
  fenster->setze([](auto& z) { z.verbindung = Verbindungslage::wartet(); });
  ruhig();
  EXPECT_EQ(S::symbolaufrufe().back().art, 1u);  // NIM_MODIFY
  EXPECT_EQ(S::symbolbild(S::infobereich().at(0).symbol), Symbolbild::pixel(16, false));

  // A restarted Explorer has lost the icon. The window must add it again unasked and set the
  // version again too.
  S::explorerNeustart();
  ruhig();
  ASSERT_EQ(S::infobereich().size(), 1u);
  EXPECT_EQ(S::infobereich()[0].version, 4u);

  fenster->setze([](auto& z) {
    z.verbindung = Verbindungslage::verbunden("A&B");
    z.neueVersion = NeueVersion{"2.0", "https://x"};
  });
  // The choice is set beforehand because the menu opens and closes while the window handles the
  // event below.
  S::menueWahl(202);
  S::symbolEreignis(0x7B, 300, 400);  // the context menu
  ruhig();
  // A second round, because handling the first message may post another one behind it.
  ruhig();
  const auto menues = S::gezeigteMenues();
  ASSERT_EQ(menues.size(), 1u);
  ASSERT_EQ(menues[0].size(), 5u);
  EXPECT_EQ(menues[0][0].text, "Verbunden.");
  EXPECT_EQ(menues[0][0].art & 1u, 1u);  // greyed
  EXPECT_EQ(menues[0][3].kennung, 203u);
  EXPECT_EQ(menues[0][3].text, "&Neue Version 2.0 laden…");
  EXPECT_EQ(menues[0][4].kennung, 202u);
  // Quitting from the menu closes pairing first and then orders the end, even though the window
  // was not open.
  EXPECT_EQ(nimmAuftraege(), (std::vector<A>{A::setzeAnnahme(false), A::beende()}));

  S::symbolEreignis(0x400, 0, 0);  // a click opens the window
  ruhig();
  EXPECT_EQ(nimmAuftraege(), std::vector<A>{A::setzeAnnahme(true)});
  EXPECT_TRUE(fenster->beschreibe().sichtbar);

  fenster->oeffneMenue();  // the menu at the cursor, dismissed
  ruhig();
  EXPECT_EQ(S::gezeigteMenues().size(), 2u);
  // The choice of 202 applied to the first menu only. This one closes without a choice and orders
  // nothing.
  EXPECT_TRUE(nimmAuftraege().empty());
}

TEST_F(Einrichtungsfenster, TheTrayTriesAgainWhenAddingFailed) {
  // Adding the icon fails, yet the start succeeds. The next Explorer restart is the occasion to
  // try again.
  S::ohneTaskleiste();
  starte();
  EXPECT_TRUE(S::infobereich().empty());
  S::explorerNeustart();
  ruhig();
  EXPECT_EQ(S::infobereich().size(), 1u);
}

TEST_F(Einrichtungsfenster, OpensOnlyAllowedAddresses) {
  baue(Einrichtungszustand("Büro"), Sprache::de, [](const std::string& a) { return a.rfind("https://ok/", 0) == 0; });
  fenster->starte();
  ruhig();
  struct Fall {
    std::string adresse;
    std::intptr_t shell;
    A erwartet;
  };
  // ShellExecute reports success with values above 32, so 42 counts as opened with error 0 while 2
  // is passed on as the error. The third address fails the check and gives -1 even though the
  // shell would have answered 42.
  const Fall faelle[] = {
      {"https://ok/x", 42, A::adresseGeoeffnet(true, 0)},
      {"https://ok/y", 2, A::adresseGeoeffnet(false, 2)},
      {"http://boese/", 42, A::adresseGeoeffnet(false, -1)},
  };
  for (const auto& f : faelle) {
    S::setzeShellErgebnis(f.shell);
    // The change refers to the loop variable, so it has to be applied before the next round
    // begins. The wait below sees to that.
    fenster->setze([&](auto& z) { z.neueVersion = NeueVersion{"2", f.adresse}; });
    fenster->oeffneEinrichtung();
    ruhig();
    nimmAuftraege();
    S::klicke(kind(El::laden));
    ruhig();
    EXPECT_EQ(nimmAuftraege(), std::vector<A>{f.erwartet}) << f.adresse;
  }
  const auto aufrufe = S::shellaufrufe();
  // Two calls for three cases: the rejected address never reached the shell.
  ASSERT_EQ(aufrufe.size(), 2u);
  EXPECT_EQ(aufrufe[0].verb, "open");
  EXPECT_EQ(aufrufe[0].datei, "https://ok/x");
  EXPECT_EQ(aufrufe[0].zeigen, 1);
}

TEST_F(Einrichtungsfenster, OpenRequestOfASecondCopyLeavesPairingClosed) {
  starte();
  // Shows the window like oeffneEinrichtung does, but without the order setzeAnnahme(true) that
  // goes with it there.
  PostMessageW(reinterpret_cast<HWND>(fenster->fenster()), 0x8006, 0, 0);
  ruhig();
  EXPECT_TRUE(fenster->beschreibe().sichtbar);
  EXPECT_TRUE(nimmAuftraege().empty());
}

TEST_F(Einrichtungsfenster, OneInstanceAndQueuedChangesBeforeTheStart) {
  baue();
  // Stopping before the first start succeeds and does not prevent a later start.
  EXPECT_TRUE(fenster->stoppe());  // never started
  // Made before there is a thread to apply it. The change must be kept and be visible once the
  // window starts.
  fenster->setze([](auto& z) { z.verbindung = Verbindungslage::verbunden("Mac"); });
  fenster->starte();
  fenster->starte();  // again: nothing
  ruhig();
  EXPECT_EQ(zeigt(El::status).text, "Verbunden.");
  Win32Oberflaeche zweite(Einrichtungszustand("x"), Texte{Sprache::en}, false, false, nullptr);
  try {
    zweite.starte();
    FAIL();
  } catch (const Win32Oberflaeche::Startfehler& f) {
    // The refusal comes from the one-window rule and not from a Windows call, so the error number
    // is 0.
    EXPECT_EQ(f.description(), "schon eine Oberfläche fehler=0");
  }
}

TEST_F(Einrichtungsfenster, AFailedWindowIsAStartFailure) {
  baue();
  // ERROR_NOT_ENOUGH_MEMORY is 8, the number expected in the description. The failure applies
  // once, since the start further down succeeds without clearing it.
  S::scheitere("CreateWindowExW", ERROR_NOT_ENOUGH_MEMORY);
  try {
    fenster->starte();
    FAIL();
  } catch (const Win32Oberflaeche::Startfehler& f) {
    EXPECT_EQ(f.description(), "CreateWindowEx fehler=8");
  }
  EXPECT_EQ(fenster->fenster(), 0u);
  EXPECT_TRUE(fenster->stoppe());
  // Works only if the failed start gave the process's one slot back.
  fenster->starte();  // the process may try again
  EXPECT_NE(fenster->fenster(), 0u);
}

// A UI thread that hangs past the stop's wait outlives the object: once it
// can, it finishes its message and shows the queued question with its own
// share of the state, ends, and frees the process's one slot.
TEST_F(Einrichtungsfenster, AThreadThatDoesNotEndInTimeOutlivesTheObject) {
  // Built and started separately because the shorter waiting time has to be set in between.
  baue();
  fenster->setzeWartezeit(200);
  fenster->starte();
  ruhig();
  S::haenge("SystemParametersInfoForDpi");
  S::aendereDpi(fenster->fenster(), 144);  // the thread hangs in its answer
  // The thread must really be stuck before the question is queued and the object goes. Otherwise
  // it could end in time and the test would pass without testing anything.
  ASSERT_TRUE(S::warteAufGehaltene("SystemParametersInfoForDpi"));
  // The answer function captures nothing, as it may be called after the object that took it is
  // gone.
  fenster->zeige(Fensterfrage{"123456", "mac", 0}, [](Kopplungsentscheid) {});
  fenster.reset();  // the stop's wait runs out
  S::haenge("SystemParametersInfoForDpi", false);
  // The window class disappearing shows that the released thread has worked through its messages
  // and closed its window.
  ASSERT_TRUE(TestSupport::bisWahr([] { return !S::fensterMitKlasse("TrelvaniEinrichtung").has_value(); }));
  // The slot may come free a little later than the window disappears, so the start is tried again
  // until it is no longer refused. Each try builds a new object.
  ASSERT_TRUE(TestSupport::bisWahr([&] {
    try {
      baue();
      fenster->starte();
      return true;
    } catch (const Win32Oberflaeche::Startfehler&) {
      return false;
    }
  }));
  ruhig();
}

}  // namespace
