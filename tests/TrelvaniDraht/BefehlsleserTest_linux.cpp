#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TrelvaniDraht/Befehle/Befehlsleser.h"
#include "Warten.h"

using namespace TrelvaniDraht;
namespace fs = std::filesystem;

namespace {

// Stands in for the main queue: collects the posted tasks; the test runs them.
struct Hauptschlange {
  std::shared_ptr<TestSupport::Gemeldet<std::vector<std::function<void()>>>> aufgaben =
      std::make_shared<TestSupport::Gemeldet<std::vector<std::function<void()>>>>();
  Befehlsleser::Poster poster() {
    return [a = aufgaben](std::function<void()> t) { a->melde([&](auto& v) { v.push_back(std::move(t)); }); };
  }
  void leere() {
    std::vector<std::function<void()>> bereit;
    aufgaben->melde([&](auto& v) { bereit.swap(v); });
    for (auto& t : bereit) t();
  }
};

void haenge(const std::string& pfad, const std::string& text) {
  std::ofstream(pfad, std::ios::app | std::ios::binary) << text;
}

// A reader whose log, lines and console the test keeps: `starte` begins to
// capture the console and starts it; `ende` removes it (deleting the user's
// command file), runs what it posted and gives the console's text.
struct Leselauf {
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  Hauptschlange schlange;
  std::vector<std::string> zeilen;

  bool starte(const std::string& pfad) {
    testing::internal::CaptureStderr();
    return Befehlsleser::starte(pfad, [this](const std::string& z) { zeilen.push_back(z); }, schlange.poster(),
                                std::chrono::milliseconds(1));
  }
  std::string ende(const std::string& pfad) {
    Befehlsleser::entferne(pfad);
    std::string konsole = testing::internal::GetCapturedStderr();
    schlange.leere();
    return konsole;
  }
};

}  // namespace

TEST(Befehlsleser, DeliversLinesOnTheMainQueueUntilTheFileStaysAway) {
  TestSupport::TempDir tmp;
  const auto pfad = tmp.path() + "/befehle.txt";
  haenge(pfad, "alt\n");
  Hauptschlange schlange;
  std::vector<std::string> zeilen;
  ASSERT_TRUE(Befehlsleser::starte(pfad, [&](const std::string& z) { zeilen.push_back(z); }, schlange.poster(),
                                   std::chrono::milliseconds(2)));
  EXPECT_EQ(fs::file_size(pfad), 0u);
  EXPECT_EQ(fs::status(pfad).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  haenge(pfad, "  STA");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  haenge(pfad, "TUS \r\nfokus\n");
  ASSERT_TRUE(schlange.aufgaben->warte([](const auto& v) { return v.size() >= 2; }));
  schlange.leere();
  EXPECT_EQ(zeilen, (std::vector<std::string>{"status", "fokus"}));

  Befehlsleser::entferne(pfad);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // well beyond 20 polls
  haenge(pfad, "spaet\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  schlange.leere();
  EXPECT_EQ(zeilen.size(), 2u);
  Befehlsleser::entferne(pfad);
}

// Once `entferne` returns, the reader's thread has ended and let go of the
// line handler and the poster: nothing can post into a queue that the
// caller tears down next, however long the reader's pause.
TEST(Befehlsleser, RemovingTheFileEndsTheReaderBeforeItReturns) {
  TestSupport::TempDir tmp;
  const auto pfad = tmp.path() + "/befehle.txt";
  auto marke = std::make_shared<int>(0);
  ASSERT_TRUE(Befehlsleser::starte(
      pfad, [marke](const std::string&) {}, [marke](std::function<void()>) {}, std::chrono::hours(1)));
  EXPECT_GT(marke.use_count(), 1);
  Befehlsleser::entferne(pfad);
  EXPECT_EQ(marke.use_count(), 1);
  EXPECT_FALSE(fs::exists(pfad));
}

TEST(Befehlsleser, RefusesPathsItMustNotUse) {
  TestSupport::TempDir tmp;
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  Hauptschlange schlange;
  auto nichts = [](const std::string&) {};
  testing::internal::CaptureStderr();

  EXPECT_FALSE(Befehlsleser::starte(tmp.path() + "/fehlt/befehle.txt", nichts, schlange.poster()));

  const auto ziel = tmp.path() + "/wichtig.txt";
  haenge(ziel, "inhalt\n");
  fs::create_symlink(ziel, tmp.path() + "/link.txt");
  EXPECT_FALSE(Befehlsleser::starte(tmp.path() + "/link.txt", nichts, schlange.poster()));
  EXPECT_EQ(fs::file_size(ziel), 7u);  // the link's target was not emptied
  EXPECT_FALSE(Befehlsleser::starte(tmp.path(), nichts, schlange.poster()));

  const auto abgelehnt = protokoll.zeilen("cmd.refuse");
  ASSERT_EQ(abgelehnt.size(), 2u);
  EXPECT_EQ(abgelehnt[0].at("why"), "symlink");
  EXPECT_EQ(abgelehnt[1].at("why"), "not-file");
  // Each refusal is said on the console too, once.
  const std::string konsole = testing::internal::GetCapturedStderr();
  EXPECT_EQ(konsole, "Befehlsdatei \u201E" + tmp.path() + "/fehlt/befehle.txt\u201C abgelehnt: sie l\u00E4sst sich nicht "
                     "anlegen oder pr\u00FCfen. Es werden keine Befehle gelesen.\n"
                     "Befehlsdatei \u201E" + tmp.path() + "/link.txt\u201C abgelehnt: sie ist ein Verweis (Link). Es "
                     "werden keine Befehle gelesen.\n"
                     "Befehlsdatei \u201E" + tmp.path() + "\u201C abgelehnt: sie ist keine gew\u00F6hnliche Datei. Es "
                     "werden keine Befehle gelesen.\n");
}

// Whatever stops the reading while it runs is said once in the log and once
// on the console; a file of the user put there afterwards (checked and made
// owner-only as at start, not emptied) is read from its start.
TEST(Befehlsleser, SaysWhatStopsTheReadingAndGoesOnWithANewFile) {
  struct Fall {
    const char* name;
    std::function<void(const std::string& pfad, const std::string& ordner)> stoert;
    const char* ereignis;
    const char* warum;
    const char* konsole;  // a part of the console line
  };
  const std::vector<Fall> faelle = {
      {"deleted", [](const std::string& pfad, const std::string&) { fs::remove(pfad); }, "cmd.pause", "gone",
       " fehlt; Befehle werden wieder gelesen, sobald sie neu angelegt ist."},
      {"link in its place",
       [](const std::string& pfad, const std::string& ordner) {
         haenge(ordner + "/ziel.txt", "geheim\n");
         fs::create_symlink(ordner + "/ziel.txt", ordner + "/neu.lnk");
         fs::rename(ordner + "/neu.lnk", pfad);
       },
       "cmd.refuse", "symlink", " wird nicht gelesen: sie ist ein Verweis (Link)."},
      {"past 64 MiB", [](const std::string& pfad, const std::string&) { fs::resize_file(pfad, (64u << 20) + 1); },
       "cmd.pause", "size", " ist gr\u00F6\u00DFer als 64 MiB;"},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    TestSupport::TempDir tmp;
    const auto pfad = tmp.path() + "/befehle.txt";
    Leselauf lauf;
    ASSERT_TRUE(lauf.starte(pfad));
    haenge(pfad, "eins\n");
    ASSERT_TRUE(lauf.schlange.aufgaben->warte([](const auto& v) { return v.size() >= 1; }));
    fall.stoert(pfad, tmp.path());
    ASSERT_TRUE(lauf.protokoll.warte(fall.ereignis));

    // The user's own new file, open to others, takes its place.
    const auto neu = tmp.path() + "/neu.txt";
    haenge(neu, "zwei\n");
    fs::permissions(neu, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    fs::rename(neu, pfad);
    ASSERT_TRUE(lauf.protokoll.warte("cmd.resume"));
    ASSERT_TRUE(lauf.schlange.aufgaben->warte([](const auto& v) { return v.size() >= 2; }));
    const std::string konsole = lauf.ende(pfad);
    EXPECT_EQ(lauf.zeilen, (std::vector<std::string>{"eins", "zwei"}));
    EXPECT_EQ(fs::status(tmp.path() + "/befehle.txt").type(), fs::file_type::not_found);
    if (std::string(fall.warum) == "symlink") {
      EXPECT_EQ(fs::file_size(tmp.path() + "/ziel.txt"), 7u);
    }

    const auto gestoppt = lauf.protokoll.zeilen(fall.ereignis);
    ASSERT_EQ(gestoppt.size(), 1u) << lauf.protokoll.text();
    EXPECT_EQ(gestoppt[0].at("why"), fall.warum);
    EXPECT_EQ(gestoppt[0].at("path"), pfad);
    EXPECT_EQ(lauf.protokoll.zeilen("cmd.resume").size(), 1u);
    const std::string genannt = "Befehlsdatei \u201E" + pfad + "\u201C";
    const auto zeile1 = konsole.find('\n');
    ASSERT_NE(zeile1, std::string::npos) << konsole;
    EXPECT_TRUE(konsole.starts_with(genannt + fall.konsole)) << konsole;
    EXPECT_EQ(konsole.substr(zeile1 + 1), genannt + " wird wieder gelesen.\n");
  }
}

namespace {
constexpr uid_t niemand = 65534;  // "nobody"
}  // namespace

// The owner is checked on the open file at every look, not only after the
// path was seen missing: another user's file renamed over the command file
// is refused before a byte of it is read, and the user's own file after it
// is read from its start.
TEST(Befehlsleser, AnotherUsersFileRenamedOverTheCommandFileIsNeverRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  TestSupport::TempDir tmp;
  const auto pfad = tmp.path() + "/befehle.txt";
  Leselauf lauf;
  ASSERT_TRUE(lauf.starte(pfad));
  haenge(pfad, "eins\n");
  ASSERT_TRUE(lauf.schlange.aufgaben->warte([](const auto& v) { return v.size() >= 1; }));

  // Longer than what was read: a reader that went on at its old offset
  // would take its "ende".
  const auto fremd = tmp.path() + "/fremd.txt";
  haenge(fremd, "eins\nende\n");
  ASSERT_EQ(::chown(fremd.c_str(), niemand, niemand), 0);
  fs::rename(fremd, pfad);
  ASSERT_TRUE(lauf.protokoll.warte("cmd.refuse"));
  const auto eigen = tmp.path() + "/eigen.txt";
  haenge(eigen, "zwei\n");
  fs::rename(eigen, pfad);
  ASSERT_TRUE(lauf.schlange.aufgaben->warte([](const auto& v) { return v.size() >= 2; }));
  const std::string konsole = lauf.ende(pfad);
  EXPECT_EQ(lauf.zeilen, (std::vector<std::string>{"eins", "zwei"}));
  EXPECT_EQ(lauf.protokoll.zeilen("cmd.refuse").at(0).at("why"), "owner");
  EXPECT_NE(konsole.find("wird nicht gelesen: sie geh\u00F6rt einem anderen Benutzer."), std::string::npos) << konsole;
}

// Another user's file found at start is refused and said, left as it is,
// and waited out as while the reader runs: the user's own file put there
// afterwards is read from its start, its "ende" among the lines. Shut-down
// deletes the user's file, never the other user's.
TEST(Befehlsleser, AnotherUsersFileAtStartIsWaitedOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  for (const bool ersetzt : {true, false}) {
    SCOPED_TRACE(ersetzt ? "replaced by the user's own file" : "still there at the end");
    TestSupport::TempDir tmp;
    const auto pfad = tmp.path() + "/befehle.txt";
    haenge(pfad, "fremd\n");
    ASSERT_EQ(::chown(pfad.c_str(), niemand, niemand), 0);
    Leselauf lauf;
    ASSERT_TRUE(lauf.starte(pfad));
    EXPECT_EQ(fs::file_size(pfad), 6u);  // not emptied
    if (ersetzt) {
      const auto eigen = tmp.path() + "/eigen.txt";
      haenge(eigen, "status\nende\n");
      fs::rename(eigen, pfad);
      ASSERT_TRUE(lauf.protokoll.warte("cmd.resume"));
      ASSERT_TRUE(lauf.schlange.aufgaben->warte([](const auto& v) { return v.size() >= 2; }));
    }
    const std::string konsole = lauf.ende(pfad);
    EXPECT_EQ(lauf.zeilen, ersetzt ? (std::vector<std::string>{"status", "ende"}) : std::vector<std::string>{});
    EXPECT_EQ(fs::exists(pfad), !ersetzt);
    if (!ersetzt) {
      EXPECT_EQ(fs::file_size(pfad), 6u);
    }

    const auto abgelehnt = lauf.protokoll.zeilen("cmd.refuse");
    ASSERT_EQ(abgelehnt.size(), 1u) << lauf.protokoll.text();
    EXPECT_EQ(abgelehnt[0].at("why"), "owner");
    EXPECT_EQ(abgelehnt[0].at("path"), pfad);
    const std::string genannt = "Befehlsdatei \u201E" + pfad + "\u201C";
    EXPECT_EQ(konsole, genannt + " wird nicht gelesen: sie geh\u00F6rt einem anderen Benutzer. Sobald dort wieder eine "
                                 "eigene Datei liegt, geht es weiter.\n" +
                           (ersetzt ? genannt + " wird wieder gelesen.\n" : std::string()));
  }
}

// A file that stays unreadable is said once, in the log and on the console,
// like every other state that stops the reading; so is its reading again.
// Root reads every file, so the reader runs in a child as "nobody" then.
TEST(Befehlsleser, AnUnreadableFileIsSaidOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestSupport::TempDir tmp;
  const auto pfad = tmp.path() + "/befehle.txt";
  const auto lauf = [&] {
    // The child ends without unwinding: it removes its folder itself.
    const auto fertig = [&](int code) {
      std::error_code fehler;
      fs::remove_all(tmp.path(), fehler);
      std::_Exit(code);
    };
    if (::geteuid() == 0 &&
        (::chown(tmp.path().c_str(), niemand, niemand) != 0 || ::setgid(niemand) != 0 || ::setuid(niemand) != 0)) {
      fertig(2);
    }
    TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
    Hauptschlange schlange;
    if (!Befehlsleser::starte(pfad, [](const std::string&) {}, schlange.poster(), std::chrono::milliseconds(1))) {
      fertig(3);
    }
    fs::permissions(pfad, fs::perms::none);
    if (!protokoll.warte("cmd.pause")) fertig(4);
    fs::permissions(pfad, fs::perms::owner_read | fs::perms::owner_write);
    if (!protokoll.warte("cmd.resume")) fertig(5);
    Befehlsleser::entferne(pfad);
    const auto pausen = protokoll.zeilen("cmd.pause");
    fertig(pausen.size() == 1 && pausen[0].at("why") == "unreadable" ? 0 : 6);
  };
  EXPECT_EXIT(lauf(), testing::ExitedWithCode(0),
              "l\u00E4sst sich nicht lesen; weitere Befehle werden gelesen, sobald sie wieder lesbar ist\\.\n"
              "Befehlsdatei .* wird wieder gelesen\\.\n$");
}

// However much waits in the file before it, "ende" is taken at once: the
// rest is looked through for it ahead of the lines before it, and no more
// than a bounded number of lines wait on the main queue meanwhile.
TEST(Befehlsleser, EndeIsTakenAheadOfALongBacklog) {
  TestSupport::TempDir tmp;
  const auto pfad = tmp.path() + "/befehle.txt";
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  Hauptschlange schlange;
  std::vector<std::string> zeilen;
  ASSERT_TRUE(Befehlsleser::starte(pfad, [&](const std::string& z) { zeilen.push_back(z); }, schlange.poster(),
                                   std::chrono::milliseconds(1)));
  constexpr int vorher = 200000;  // 1.4 MB of lines
  const auto voll = tmp.path() + "/voll.txt";
  {
    std::ofstream aus(voll, std::ios::binary);
    for (int i = 0; i < vorher; ++i) aus << "status\n";
    aus << "ende\n";
  }
  fs::rename(voll, pfad);
  ASSERT_TRUE(TestSupport::bisWahr([&] {
    schlange.leere();
    return !zeilen.empty() && zeilen.back() == "ende";
  }));
  Befehlsleser::entferne(pfad);
  EXPECT_LT(zeilen.size(), static_cast<std::size_t>(vorher / 10));
  ASSERT_EQ(protokoll.zeilen("cmd.skip").size(), 1u);
  EXPECT_EQ(protokoll.zeilen("cmd.skip")[0].at("why"), "ende");
}
