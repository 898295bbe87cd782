#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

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

TEST(Befehlsleser, RefusesPathsItMustNotUse) {
  TestSupport::TempDir tmp;
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  Hauptschlange schlange;
  auto nichts = [](const std::string&) {};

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
}
