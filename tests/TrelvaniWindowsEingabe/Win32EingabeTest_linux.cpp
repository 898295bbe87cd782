// The Windows input back end over the stand-in's simulated desktop: the
// injecting device, the hooks on their own thread, monitors and the display
// watch, the keyboard layouts, and the steering with all of them.
#include <Win32.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniWindowsEingabe/Bildschirme/Win32Bildschirme.h"
#include "TrelvaniWindowsEingabe/Bildschirme/Win32Bildschirmwache.h"
#include "TrelvaniWindowsEingabe/Fuehrung/WindowsEingabefuehrung.h"
#include "TrelvaniWindowsEingabe/Geraet/Win32Geraet.h"
#include "TrelvaniWindowsEingabe/Hand/Win32Mithoerer.h"
#include "TrelvaniWindowsEingabe/Tastatur/Win32Tastaturlayout.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using namespace TrelvaniWindowsEingabe;
namespace F = TrelvaniFuehrung;
namespace R = TrelvaniWindowsRegeln;
namespace St = Win32Ersatz::Steuerung;
using namespace std::chrono_literals;
// The device stamps this value on what it injects and the hooks' judge looks for it, so both must
// be given the same one. With different values the steering's own input would not be recognised as
// its own.
constexpr std::uint64_t marke = R::Ereignisrichter::standardMarke;

// Polls for about one second at most (200 waits of 5 ms) and then asks once more, so the condition
// may run many times and must be cheap, repeatable and locked against other threads.
template <typename P>
bool bald(P bedingung) {
  for (int i = 0; i < 200 && !bedingung(); ++i) std::this_thread::sleep_for(5ms);
  return bedingung();
}

class Win32Eingabe : public testing::Test {
 protected:
  // The simulated desktop is controlled through free functions, so layout, swapped buttons and
  // injected failures set by one test would reach the next without this reset.
  void SetUp() override {
    St::setzeBildschirme({{0, 0, 1920, 1080, 96, true}});
    St::setzeEingabe(500, 500);
    St::setzeLayout("00000409");
    St::tauscheMaustasten(false);
    St::keineFehler();
  }
  // Must stay above the variable that is built from its path: members are constructed in the order
  // of declaration, and both exist before SetUp touches the simulation.
  TestSupport::TempDir ordner;
  TestSupport::Umgebung maschine{"TRELVANI_ERSATZ_ORDNER", ordner.path()};
};

TEST_F(Win32Eingabe, DeviceStampsEveryRecordAndReportsPartialBatches) {
  Win32Geraet g(marke);
  g.zeigerAbsolut(65535, 0);
  g.rad(120, -240);
  g.tasten({R::Eingabeschritt::taste({0x1D, true}, false), R::Eingabeschritt::zeichen(0xE9, true)});
  // An empty batch and a wheel turn of zero on both axes must add no record. The five expected
  // below are one move, two wheel axes and two keys.
  g.tasten({});
  g.rad(0, 0);
  const auto s = St::eingespielt();
  ASSERT_EQ(s.size(), 5u);
  for (const auto& e : s) EXPECT_EQ(e.zusatz, marke);
  // 0x8000 (absolute) + 0x4000 (whole virtual desktop) + 0x1 (move). On a desktop 1920 wide the
  // largest value, 65535, therefore lands on the last pixel, 1919.
  EXPECT_EQ(s[0].flags, 0xC001u);
  EXPECT_EQ(g.zeigerLesen(), (Pixel{1919, 0}));
  EXPECT_EQ(s[1].flags, 0x800u);
  EXPECT_EQ(static_cast<std::int32_t>(s[2].daten), -240);
  // 0x8 (scan code) + 0x2 (key up) + 0x1 (extended key); the character record below carries 0x4
  // (Unicode) and has its code unit in the scan field.
  EXPECT_EQ(s[3].flags, 0xBu);
  EXPECT_EQ(s[4].flags, 0x4u);
  EXPECT_EQ(s[4].scan, 0xE9u);
  EXPECT_EQ(St::getippt(), "\xC3\xA9");

  // Only the first of three records gets in: the press of 0x1E. The error has to carry that count,
  // since the caller can only tell from it which keys are really down.
  St::nimmNur(1);
  try {
    g.tasten({R::Eingabeschritt::taste({0x1E, false}, true), R::Eingabeschritt::taste({0x1E, false}, false),
              R::Eingabeschritt::taste({0x30, false}, true)});
    FAIL();
  } catch (const Geraetefehler& f) {
    EXPECT_EQ(f.was, "SendInput(1/3)");
    EXPECT_EQ(f.angenommen, 1);
    EXPECT_NE(f.description().find(" angenommen=1"), std::string::npos);
  }
  EXPECT_EQ(g.gehalten(R::WindowsTaste{0x1E, false}), true);  // its release was refused
  EXPECT_EQ(g.numlockAn(), true);
  St::scheitere("GetCursorPos", ERROR_ACCESS_DENIED);
  EXPECT_THROW(g.zeigerLesen(), Geraetefehler);

  // With swapped buttons the physical right button is the left one.
  St::tauscheMaustasten(true);
  g.mausknopf(Mausbefehl(F::Mausknopf::links, true));
  EXPECT_EQ(g.gehalten(F::Mausknopf::links), true);
  // 0x41 is the A key, scan code 0x1E, still down from the partial batch above. 0x30 is missing
  // because its press was refused.
  EXPECT_EQ(St::untenGehalten(), (std::vector<unsigned>{VK_RBUTTON, 0x41}));
}

TEST_F(Win32Eingabe, HooksTellTheLocalHandFromOwnAndForeignInput) {
  auto puffer = std::make_shared<Handpuffer>();
  // Atomic because the hooks run on their own thread and may call the waker from there.
  std::atomic<int> geweckt{0};
  puffer->setzeWecker([&] { ++geweckt; });
  Win32Mithoerer m(puffer, R::Ereignisrichter(marke), [] { return 42; });
  m.starte();
  m.starte();  // running: nothing
  // One mouse and one keyboard hook; the second start has not doubled them.
  EXPECT_EQ(St::haken(), 2);
  Win32Mithoerer zweiter(puffer, R::Ereignisrichter(marke), nullptr);
  try {
    zweiter.starte();
    FAIL();
  } catch (const Startfehler& f) {
    // Code 0 shows that the refusal comes from the listener's own check and not from a failed
    // Windows call.
    EXPECT_EQ(f.description(), "schon ein Mithoerer fehler=0");
  }

  Win32Geraet(marke).zeigerAbsolut(100, 100);
  St::fremdEingespielt(true, 7);
  St::fremdEingespielt(false, marke, true);  // our marker from a lower level
  EXPECT_TRUE(puffer->leere().empty());
  St::lokaleMaus(3, 0);
  St::lokaleMaus(3, 0);
  St::lokaleTaste(0x1E, false, true);
  // The clock is fixed at 42, so both entries carry it. The two mouse moves are merged into one
  // entry with count 2, and all three events together wake the reader once.
  EXPECT_EQ(puffer->leere(), (std::vector<Handpuffer::Eintrag>{{F::Geraeteklasse::zeiger, 42, 2},
                                                               {F::Geraeteklasse::tastatur, 42, 1}}));
  EXPECT_EQ(geweckt, 1);
  const auto z = m.zaehler();
  EXPECT_EQ(z.eigen, 1);
  EXPECT_EQ(z.fremd, 3);
  EXPECT_EQ(z.hand, 3);
  EXPECT_TRUE(m.stoppe());
  EXPECT_EQ(St::haken(), 0);
  EXPECT_TRUE(m.stoppe());

  // The listener has to be stopped before this: on a running one the start does nothing and would
  // never reach the failing call. Afterwards no hook may be left behind from the half-finished
  // start.
  St::scheitere("SetWindowsHookExW(WH_KEYBOARD_LL)", ERROR_HOOK_NEEDS_HMOD);
  try {
    m.starte();
    FAIL();
  } catch (const Startfehler& f) {
    EXPECT_EQ(f.was, "SetWindowsHookEx(WH_KEYBOARD_LL)");
    EXPECT_EQ(f.code, DWORD{ERROR_HOOK_NEEDS_HMOD});
  }
  EXPECT_EQ(St::haken(), 0);
}

TEST_F(Win32Eingabe, MonitorsPrimaryFirstWithTheSystemDpiAsFallback) {
  // The monitor on the left is listed first and its own DPI of 120 cannot be read, so it comes
  // back second, with the system value 110. The primary keeps its own 144.
  St::setzeBildschirme({{-1280, 0, 1280, 1024, 120, false, true}, {0, 0, 2560, 1440, 144, true}}, 110);
  const auto d = Win32Bildschirme::lies();
  ASSERT_EQ(d.bildschirme.size(), 2u);
  EXPECT_EQ(d.bildschirme[0], (R::WindowsBildschirm{{0, 0, 2560, 1440}, 144}));
  EXPECT_EQ(d.bildschirme[1], (R::WindowsBildschirm{{-1280, 0, 1280, 1024}, 110}));
  // Clears what the process has already declared, since DPI awareness can be set only once: the
  // first call below succeeds and the second is refused.
  St::vergissSkalierungsbewusstsein();
  EXPECT_TRUE(Win32Bildschirme::meldeSkalierungsbewusst());
  EXPECT_FALSE(Win32Bildschirme::meldeSkalierungsbewusst());
}

TEST_F(Win32Eingabe, DisplayWatchReportsBroadcastsCloseAndSessionEnd) {
  std::mutex schloss;
  std::vector<std::string> gruende;
  // Returns a copy taken under the lock, because the watch may append a reason while the test is
  // still polling.
  const auto gesehen = [&] {
    std::lock_guard<std::mutex> sperre(schloss);
    return gruende;
  };
  Win32Bildschirmwache w([&](const std::string& g) {
    std::lock_guard<std::mutex> sperre(schloss);
    gruende.push_back(g);
  });
  EXPECT_FALSE(w.stelleNach());
  w.starte();
  Win32Bildschirmwache zweite;
  EXPECT_THROW(zweite.starte(), Startfehler);
  EXPECT_EQ(St::sendeRundruf(WM_DISPLAYCHANGE), 1);
  St::sendeRundruf(WM_DPICHANGED);
  St::sendeRundruf(WM_SETTINGCHANGE);
  // A close from outside (taskkill without /f) is reported every time, with
  // no session end before it; the window stays until the watch is stopped.
  EXPECT_EQ(St::sendeAnKlasse("TrelvaniBildschirmwache", WM_CLOSE), 1);
  // Posted and not sent, so the call returns before the message is handled; hence the wait for the
  // fifth reason.
  EXPECT_EQ(St::posteAnKlasse("TrelvaniBildschirmwache", WM_CLOSE), 1);
  EXPECT_TRUE(bald([&] { return gesehen().size() == 5; }));
  // Asks a running watch to report once more, which adds the second "displaychange" to the list.
  // Before the start and after the stop it returns false.
  EXPECT_TRUE(w.stelleNach());
  EXPECT_TRUE(bald([&] { return gesehen().size() == 6; }));
  // The end of the session is reported; the end itself waits until released.
  Win32Bildschirmwache::gibEndeFrei();
  const auto beginn = std::chrono::steady_clock::now();
  St::sendeRundruf(WM_ENDSESSION, 1, ENDSESSION_CLOSEAPP);
  EXPECT_LT(std::chrono::steady_clock::now() - beginn, 10s);  // held, it would wait for ever
  EXPECT_EQ(gesehen(), (std::vector<std::string>{"displaychange", "dpichanged", "settingchange", "close", "close",
                                                 "displaychange", "endsession-app"}));
  EXPECT_TRUE(w.stoppe());
  EXPECT_FALSE(w.stelleNach());
}

TEST_F(Win32Eingabe, LayoutsGiveTheirCharactersAndNames) {
  namespace L = Win32Tastaturlayout;
  EXPECT_EQ(L::klid(), "00000409");
  EXPECT_EQ(L::name("00000407"), "German");
  EXPECT_EQ(L::name("00000999"), std::nullopt);
  EXPECT_EQ(L::hklVordergrund(), 0u);
  // Taken before the switch, so the table below can ask for US characters while German is active:
  // the handle passed in decides, not the current layout.
  const auto us = L::hklEigen();
  St::setzeLayout("00000407");
  const auto de = L::hklEigen();
  EXPECT_EQ(L::klid(), "00000407");
  struct Fall {
    std::uint64_t hkl;
    std::uint16_t scan;
    bool umschalt;
    std::optional<std::string> zeichen;
  };
  // On the German layout 0x29 and 0x0D are dead keys (circumflex and acute) and give no character
  // of their own, while 0x29 on the US layout is a plain backtick.
  for (const auto& f : {Fall{us, 0x15, false, "y"}, Fall{de, 0x15, false, "z"}, Fall{de, 0x2C, true, "Y"},
                        Fall{de, 0x27, false, "\xC3\xB6"}, Fall{de, 0x03, true, "\""}, Fall{de, 0x29, false, std::nullopt},
                        Fall{de, 0x0D, false, std::nullopt}, Fall{us, 0x29, false, "`"}}) {
    EXPECT_EQ(L::zeichen({f.scan, false}, f.umschalt, f.hkl), f.zeichen) << f.scan;
  }
  // The simulated window composes dead keys.
  St::lokaleTaste(0x29, false, true);
  // Letting go of the dead key must not discard the waiting circumflex: the E that follows (0x12)
  // turns it into "ê", and no separate "^" is typed.
  St::lokaleTaste(0x29, false, false);
  St::lokaleTaste(0x12, false, true);
  EXPECT_EQ(St::getippt(), "\xC3\xAA");
}

TEST_F(Win32Eingabe, SteeringTypesThroughTheGermanLayoutAndYieldsToTheLocalMouse) {
  St::setzeBildschirme({{0, 0, 2560, 1440, 144, true}, {2560, 0, 1920, 1080, 96, false}});
  St::setzeLayout("00000407");
  const auto geraet = std::make_shared<Win32Geraet>(marke);
  auto f = std::make_shared<WindowsEingabefuehrung>(geraet, Win32Bildschirme::lies(), R::TastaturBauart::iso,
                                                    R::KommandoZiel::strg, 65.0);
  const auto belegung = Win32Tastaturlayout::belegungVordergrund();
  f->tasten().belegung = belegung->alsBelegung();
  // Writes into the steering's own buffer, which is how local use reaches it. With another marker
  // than the device's, the steering would take its own injected moves for the local hand and yield
  // to itself.
  Win32Mithoerer m(f->handpuffer(), R::Ereignisrichter(marke), Win32Mithoerer::systemuhr);
  m.starte();

  // A landing on the second monitor, then 10 points to the right: 10 pixels there (96 DPI).
  f->fokusErhalten(F::Punkt{2000, 300});
  POINT vorher{};
  GetCursorPos(&vorher);
  // Work-area points follow the primary monitor, 144 / 96 = 1.5 pixels each: 2000 becomes pixel
  // 3000, which is 440 pixels into the second monitor, and 300 becomes 450.
  EXPECT_EQ(vorher.x, 3000);
  f->spiele(F::Eingabe::Bewegung{10, 0}, 1);
  POINT nachher{};
  GetCursorPos(&nachher);
  EXPECT_EQ(nachher.x, 3010);
  EXPECT_EQ(nachher.y, 450);

  // "ö" from the host's key right of L is the German key there; "€" has no key without AltGr.
  f->spiele(F::Eingabe::Taste{0x29, true, 0, "\xC3\xB6"}, 2);
  f->spiele(F::Eingabe::Taste{0x29, false, 0, std::nullopt}, 2);
  f->spiele(F::Eingabe::Taste{0x0E, true, 0, "\xE2\x82\xAC"}, 3);
  f->spiele(F::Eingabe::Taste{0x0E, false, 0, std::nullopt}, 3);
  EXPECT_EQ(St::getippt(), "\xC3\xB6\xE2\x82\xAC");
  // Each of the two characters took its own way: "ö" as a press of its key, "€" as a character
  // record. The releases type nothing.
  EXPECT_EQ(f->tasten().zaehler().zeichenAnStelle, 1);
  EXPECT_EQ(f->tasten().zaehler().ueberZeichen, 1);

  // The local mouse: the next host move is dropped and the cursor read anew.
  f->spiele(F::Eingabe::Maustaste{0, true, 0, 0}, 4);
  St::lokaleMaus(-500, 0);
  // A dropped move still counts as handled, so the result is true and only the counter shows the
  // loss.
  EXPECT_TRUE(f->spiele(F::Eingabe::Bewegung{10, 0}, 5));
  EXPECT_EQ(f->zaehler().wegenHandVerworfen, 1);
  // Focus ends: the held button is released, nothing stays down.
  f->fokusVerloren("test");
  EXPECT_TRUE(St::untenGehalten().empty());
  // Just the one local mouse move; none of the injected input was mistaken for the hand.
  EXPECT_EQ(m.zaehler().hand, 1);
  EXPECT_GE(m.zaehler().eigen, 5);
  EXPECT_TRUE(m.stoppe());
}

}  // namespace
