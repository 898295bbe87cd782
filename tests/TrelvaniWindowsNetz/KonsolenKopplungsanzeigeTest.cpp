/*
 * Checks the console side of pairing: which typed lines count as an answer, that a question is
 * answered at most once, and the exact German texts printed. Konsole builds the display with a
 * settable clock and a list that collects its output, but no line source, so a test shows a
 * question with zeige and then hands in lines through zeile with a time of its own. An answer is
 * measured against the clock at the moment the question appeared. The last test supplies a line
 * source instead and lets the reader thread deliver the answer, with the shared state behind a
 * mutex.
 */
#include "TrelvaniWindowsNetz/Kopplung/KonsolenKopplungsanzeige.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace TrelvaniWindowsNetz;

namespace {

// The callbacks capture this, so a Konsole must stay where it was built: a copy would still write
// into the first one's list.
struct Konsole {
  Konsole(std::optional<std::string> befehlsweg = std::nullopt)
      : anzeige(KonsolenKopplungsanzeige::erzeuge(
            std::move(befehlsweg), nullptr, [this](const std::string& t) { zeilen.push_back(t); },
            [this] { return jetzt; })) {}
  // The time at which a question counts as shown. This and zeilen are declared before anzeige so
  // that they exist when erzeuge receives the callbacks, and outlive this reference to the
  // display.
  double jetzt = 100;
  std::vector<std::string> zeilen;
  std::shared_ptr<KonsolenKopplungsanzeige> anzeige;
};

}  // namespace

TEST(Konsoleneingabe, AnswerRule) {
  const struct {
    const char* text;
    // Seconds between the question and the line.
    double nach;
    std::optional<Kopplungsantwort> antwort;
  } faelle[] = {
      {"j", 0.5, std::nullopt},
      {"j", 1.0, Kopplungsantwort::bestaetigt},
      {" \tJA\t ", 2, Kopplungsantwort::bestaetigt},
      {"Yes", 2, Kopplungsantwort::bestaetigt},
      {"NO", 2, Kopplungsantwort::abgebrochen},
      {"nein", 2, Kopplungsantwort::abgebrochen},
      {"jaa", 2, std::nullopt},
      {"vielleicht", 2, std::nullopt},
      {"", 2, std::nullopt},
  };
  for (const auto& f : faelle) {
    // The question appears at 10, so 0.5 means a line at 10.5, which is too early, and 1.0 means
    // 11, which just counts: the limit is inclusive.
    EXPECT_EQ(Konsoleneingabe::urteile(f.text, 10 + f.nach, 10.0), f.antwort) << f.text;
  }
  // Without a time of showing there is no question, and even a plain "j" means nothing.
  EXPECT_EQ(Konsoleneingabe::urteile("j", 10, std::nullopt), std::nullopt);
}

TEST(KonsolenKopplungsanzeige, OneAnswerPerQuestionAndLinesWithoutQuestionAreCounted) {
  Konsole k;
  std::vector<Kopplungsantwort> antworten;
  k.anzeige->zeile("j", 100);  // no question
  k.anzeige->zeige({"mac", "123456", "ab12", 0}, [&](Kopplungsantwort a) { antworten.push_back(a); });
  k.anzeige->zeile("j", 100.5);  // too early
  // The question was shown at 100, so this is 1.5 seconds later and counts; the callback runs
  // once.
  k.anzeige->zeile("j", 101.5);
  k.anzeige->zeile("n", 102);  // already answered
  EXPECT_EQ(antworten, std::vector<Kopplungsantwort>{Kopplungsantwort::bestaetigt});
  // The three are the line before any question, the early one and the one after the answer.
  EXPECT_EQ(k.anzeige->verworfen(), 3);

  k.anzeige->zeige({"mac", "123456", "ab12", 0}, [&](Kopplungsantwort a) { antworten.push_back(a); });
  // Taking a question back drops its callback without calling it, so the list keeps its single
  // answer.
  k.anzeige->nimmZurueck(Kopplungsende::verfallen);
  // At 200 the one-second wait is long over, so only the withdrawal can be why this line is not
  // taken.
  k.anzeige->zeile("j", 200);
  EXPECT_EQ(antworten.size(), 1u);
  // The late "j" answers nothing; the console says where commands go.
  ASSERT_GE(k.zeilen.size(), 2u);
  EXPECT_EQ(k.zeilen[k.zeilen.size() - 2], "Keine Antwort: die Kopplung ist verfallen. Nichts wurde gespeichert.");
  EXPECT_EQ(k.zeilen.back().rfind("Keine Kopplungsfrage offen", 0), 0u) << k.zeilen.back();
}

// A typed line that does not count is told why, once: too early, not yes
// or no, or no question at all (the hint where commands go, once until the
// next question); an empty line is nothing typed.
TEST(KonsolenKopplungsanzeige, ALineThatDoesNotCountIsToldWhy) {
  const std::string weg = "echo ja >> '/tmp/b.txt'";
  Konsole k(weg);
  // Returns just the lines printed by this one call. The old size is kept, not an iterator,
  // because adding to the vector may invalidate iterators.
  const auto neu = [&](const char* text, double zeit) {
    const auto vorher = k.zeilen.size();
    k.anzeige->zeile(text, zeit);
    return std::vector<std::string>(k.zeilen.begin() + static_cast<std::ptrdiff_t>(vorher), k.zeilen.end());
  };
  using Zeilen = std::vector<std::string>;
  const std::string hinweis =
      "Keine Kopplungsfrage offen: hier zählen nur „j“ und „n“ auf eine Frage. Befehle gehen, eine Zeile je Befehl, in "
      "die Befehlsdatei, etwa so (für „ja“): " + weg;
  EXPECT_EQ(neu("status", 10), Zeilen{hinweis});
  EXPECT_EQ(neu("ende", 11), Zeilen{});  // once
  std::vector<Kopplungsantwort> antworten;
  k.anzeige->zeige({"mac", "123456", "ab12", 0}, [&](Kopplungsantwort a) { antworten.push_back(a); });
  // Blanks alone stay silent even within the first second, where a "j" would be told it came too
  // early.
  EXPECT_EQ(neu(" \t", 100.2), Zeilen{});
  EXPECT_EQ(neu("j", 100.5),
            Zeilen{"Zu früh: eine Antwort zählt erst eine Sekunde, nachdem die Frage erschienen ist. Bitte noch einmal "
                   "„j“ oder „n“."});
  // Exactly one second after 100, so the complaint is about the word and no longer about the time.
  EXPECT_EQ(neu("vielleicht", 101), Zeilen{"Das ist keine Antwort: „j“ bestätigt, „n“ lehnt ab."});
  EXPECT_EQ(neu("j", 101.5), Zeilen{});
  EXPECT_EQ(antworten, std::vector<Kopplungsantwort>{Kopplungsantwort::bestaetigt});
  // The question in between has reset the hint, which was already used up at 11.
  EXPECT_EQ(neu("j", 102), Zeilen{hinweis});  // a new stretch without a question

  // Without a command path the hint names the switch instead of a ready-made line.
  Konsole ohne;
  ohne.anzeige->zeile("status", 10);
  EXPECT_EQ(ohne.zeilen, Zeilen{"Keine Kopplungsfrage offen: hier zählen nur „j“ und „n“ auf eine Frage. Befehle "
                                "gehen, eine Zeile je Befehl, in die Befehlsdatei (Schalter --befehle=<datei>)."});
}

TEST(KonsolenKopplungsanzeige, TextsWithSanitisedNameAndQuotedCommandLine) {
  const auto weg = KonsolenKopplungsanzeige::powerShellZeile("C:\\Mess Lauf\\o'brien.txt");
  // Inside single quotes PowerShell writes a quote as two. A POSIX shell has no escape there, so
  // shellZeile closes the quotes, adds an escaped one and opens them again.
  EXPECT_EQ(weg, "Add-Content -Encoding ascii 'C:\\Mess Lauf\\o''brien.txt' ja");
  EXPECT_EQ(KonsolenKopplungsanzeige::shellZeile("/tmp/mess lauf/o'brien.txt"), "echo ja >> '/tmp/mess lauf/o'\\''brien.txt'");
#if defined(_WIN32)
  EXPECT_EQ(KonsolenKopplungsanzeige::befehlswegFuer("C:\\b.txt"), KonsolenKopplungsanzeige::powerShellZeile("C:\\b.txt"));
#else
  EXPECT_EQ(KonsolenKopplungsanzeige::befehlswegFuer("/tmp/b.txt"), KonsolenKopplungsanzeige::shellZeile("/tmp/b.txt"));
#endif
  Konsole k(weg);
  // The name carries an escape, a bell, a right-to-left override and a newline. Those go, and the
  // printable "[2J" stays as harmless text. The code is split into two groups of three for reading
  // aloud or comparing.
  k.anzeige->zeige({"Mac\x1b[2J\x07 von\xe2\x80\xae Anna\n", "123456", "ab12", 0}, [](Kopplungsantwort) {});
  EXPECT_EQ(k.zeilen.back(),
            "Kopplung mit „Mac[2J von Anna“ (Schlüssel ab12).\n  Zahlencode: 123 456\n"
            "Steht am anderen Rechner dieselbe Zahl? Dann „j“ und Eingabe, sonst „n“. Oder: " + weg);
  k.anzeige->bereitschaft(true, std::nullopt);
  EXPECT_EQ(k.zeilen.back(), "Bereit zum Koppeln: am Mac „Einrichtung“ öffnen und diesen Rechner koppeln.");
  k.anzeige->bereitschaft(false, std::nullopt);
  EXPECT_EQ(k.zeilen.back(), "Dieser Rechner nimmt keinen neuen Host an.");
  k.anzeige->nimmZurueck(Kopplungsende::gegenstelleWeg);  // with no question shown
  EXPECT_EQ(k.zeilen.back(), "Der andere Rechner hat die Kopplung beendet.");
  k.anzeige->gekoppelt("mac", std::nullopt);
  EXPECT_EQ(k.zeilen.back(), "Gekoppelt mit „mac“.");
}

// Some literals are split because a hex escape in C++ takes in every hex digit that follows:
// "\xa8B" would be read as one number. An "n" is no hex digit, so "\xa9neu" can stay whole.
TEST(KonsolenKopplungsanzeige, NamesLoseControlFormatAndSeparatorCharacters) {
  const struct {
    const char* name;
    const char* gezeigt;
  } faelle[] = {
      {"mac\xe2\x80\xa8" "Bestätigt: ja", "macBestätigt: ja"},   // U+2028 line separator
      {"mac\xe2\x80\xa9neu", "macneu"},                            // U+2029 paragraph separator
      {"m\xe2\x80\x8b" "a\xe2\x80\x8c" "c\xe2\x80\x8d", "mac"},   // zero width space, non-joiner, joiner
      {"\xef\xbb\xbfmac\xe2\x81\xa0" "x\xd8\x9c", "macx"},         // BOM, word joiner, Arabic letter mark
      {"mac\xc2\xad" "x\xe2\x81\xa6y\xe2\x81\xa9", "macxy"},       // soft hyphen, isolates
      {"mac\xc2\x85\xc2\x9b" "x", "macx"},                         // C1 controls
      {"Mac von Jörg \xf0\x9f\x8d\x8e", "Mac von Jörg \xf0\x9f\x8d\x8e"},  // letters, blanks, symbols stay
  };
  // Both places that print a name are checked, since each must clean it. The question is compared
  // only up to the bracket, as the rest does not depend on the name.
  for (const auto& f : faelle) {
    Konsole k;
    k.anzeige->gekoppelt(f.name, std::nullopt);
    EXPECT_EQ(k.zeilen.back(), std::string("Gekoppelt mit „") + f.gezeigt + "“.") << f.name;
    k.anzeige->zeige({f.name, "123456", "ab12", 0}, [](Kopplungsantwort) {});
    EXPECT_EQ(k.zeilen.back().rfind(std::string("Kopplung mit „") + f.gezeigt + "“ (", 0), 0u) << f.name;
  }
}

// Both messages share the reason but end in opposite ways: an unsaved pairing is gone after a
// restart, an unsaved removal brings the computer back.
TEST(KonsolenKopplungsanzeige, APairingOrARemovalThatWasNotSavedOpensWithThatAndSaysWhy) {
  using U = TrelvaniLeitung::Ungesichert;
  const struct {
    U grund;
    const char* warum;
  } faelle[] = {
      {U::schreibfehler, "die Liste der gekoppelten Rechner (vertrauen.json) ließ sich im Datenordner nicht speichern"},
      {U::unlesbarBehalten,
       "die gespeicherte Liste der gekoppelten Rechner (vertrauen.json) ist unlesbar und wird nicht überschrieben"},
      {U::neuereVersion,
       "die Liste der gekoppelten Rechner (vertrauen.json) stammt von einer neueren Version und wird nicht "
       "überschrieben"},
  };
  for (const auto& f : faelle) {
    Konsole k;
    k.anzeige->gekoppelt("mac\xe2\x80\x8b-neu", f.grund);
    EXPECT_EQ(k.zeilen.back(), std::string("Nicht gespeichert: gekoppelt mit „mac-neu“ nur, bis dieses Programm "
                                           "endet: ") + f.warum + ". Nach einem Neustart muss neu gekoppelt werden.");
    // This one returns its text instead of printing it, so no display is needed.
    EXPECT_EQ(KonsolenKopplungsanzeige::entferntUngesichert("mac\xe2\x80\xa8-alt", f.grund),
              std::string("Nicht gespeichert: „mac-alt“ ist nur entfernt, bis dieses Programm endet: ") + f.warum +
                  ". Nach einem Neustart ist dieser Rechner wieder gekoppelt.");
  }
}

TEST(KonsolenKopplungsanzeige, ReaderThreadAnswersFromItsLineSource) {
  // The reader thread may still be reading when the test ends (a console read
  // cannot be interrupted), so everything it touches is shared with it.
  struct Zustand {
    std::vector<std::string> eingabe = {"j"};
    std::mutex m;
    std::condition_variable cv;
    // Holds the reader back until the question is up and the clock has moved; otherwise its "j"
    // could arrive with no question or within the first second and be dropped.
    bool freigabe = false;
    std::optional<Kopplungsantwort> antwort;
    // Atomic because the clock callback reads it without taking the mutex.
    std::atomic<double> jetzt{0};
  };
  const auto z = std::make_shared<Zustand>();
  auto anzeige = KonsolenKopplungsanzeige::erzeuge(
      std::nullopt,
      [z]() -> std::optional<std::string> {
        std::unique_lock<std::mutex> g(z->m);
        z->cv.wait(g, [&] { return z->freigabe; });
        // freigabe stays true, so the second call comes straight here after the single "j" was
        // taken.
        if (z->eingabe.empty()) return std::nullopt;  // end of input ends the thread
        auto zeile = z->eingabe.back();
        z->eingabe.pop_back();
        return zeile;
      },
      [](const std::string&) {}, [z] { return z->jetzt.load(); });
  anzeige->zeige({"mac", "123456", "ab", 0}, [z](Kopplungsantwort a) {
    // The line source gives up this mutex when it returns, before the answer is delivered; still
    // held, it would deadlock here.
    std::lock_guard<std::mutex> g(z->m);
    z->antwort = a;
    z->cv.notify_all();
  });
  // The question was shown at 0, so the answer comes 5 seconds later on this clock, without any
  // real waiting.
  z->jetzt = 5;
  std::unique_lock<std::mutex> g(z->m);
  z->freigabe = true;
  z->cv.notify_all();
  // Waiting releases the mutex, which both the line source and the callback need. The predicate
  // matters because the same condition variable also announces freigabe, and the limit turns a
  // lost answer into a failure instead of a hang.
  ASSERT_TRUE(z->cv.wait_for(g, std::chrono::seconds(5), [&] { return z->antwort.has_value(); }));
  EXPECT_EQ(z->antwort, Kopplungsantwort::bestaetigt);
}
