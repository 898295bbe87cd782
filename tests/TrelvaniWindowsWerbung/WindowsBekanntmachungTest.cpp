/*
 * Tests the coordinator with a hand-moved clock and without network addresses, so no responder
 * comes up and what remains visible is when addresses are read and what is logged. Addresses are
 * read at the start, one second after a change notice and periodically every 60 seconds. A counter
 * in the reading callback shows how often that happened, and the clock has to be advanced before a
 * delayed reading can take place.
 */
#include "TrelvaniWindowsWerbung/Werbung/WindowsBekanntmachung.h"

#include <Win32.h>
#include <gtest/gtest.h>

using TrelvaniWindowsWerbung::Kernnamen;
using TrelvaniWindowsWerbung::WindowsBekanntmachung;

namespace {

struct Protokoll {
  std::vector<std::pair<std::string, WindowsBekanntmachung::Felder>> ereignisse;
  // The returned function keeps a pointer to this object, so the recorder has to outlive the
  // coordinator; the tests declare it first for that reason.
  WindowsBekanntmachung::Protokoll fn() {
    return [this](const std::string& n, const WindowsBekanntmachung::Felder& f) { ereignisse.emplace_back(n, f); };
  }
  int zahl(const std::string& name, const std::string& result = "") const {
    int n = 0;
    for (const auto& [e, f] : ereignisse) {
      // An empty result counts the event whatever its fields are; otherwise events without a
      // "result" field are left out.
      if (e == name && (result.empty() || (f.count("result") && f.at("result") == result))) ++n;
    }
    return n;
  }
};

// An address watch that the test triggers by hand.
struct Wache {
  std::function<void()> melde;
  std::optional<std::uint32_t> fehler;
  bool abgemeldet = false;
  WindowsBekanntmachung::Adresswache fn() {
    return [this](std::function<void()> m) -> std::variant<WindowsBekanntmachung::Abmeldung, std::uint32_t> {
      // With an error set, the watch hands back its code and stores no callback, so melde stays
      // empty and cannot be triggered.
      if (fehler) return *fehler;
      melde = std::move(m);
      return WindowsBekanntmachung::Abmeldung([this] { abgemeldet = true; });
    };
  }
};

}  // namespace

TEST(WindowsBekanntmachung, RefusesNamesThatFormNoRecords) {
  Trelvani::MainQueueTestDriver t;
  auto kern = std::make_shared<Kernnamen>(false, nullptr);
  auto leer = [] { return std::vector<std::string>{}; };
  // The three refusals are a name of blanks, a host name of dots alone and port 0. The last call
  // differs from them in just these values and succeeds.
  EXPECT_FALSE(WindowsBekanntmachung::erzeuge("  ", "pc", "_x._tcp", 1, kern, leer, nullptr, t.queue));
  EXPECT_FALSE(WindowsBekanntmachung::erzeuge("W", "...", "_x._tcp", 1, kern, leer, nullptr, t.queue));
  EXPECT_FALSE(WindowsBekanntmachung::erzeuge("W", "pc", "_x._tcp", 0, kern, leer, nullptr, t.queue));
  EXPECT_TRUE(WindowsBekanntmachung::erzeuge("W", "pc", "_x._tcp", 1, kern, leer, nullptr, t.queue));
}

TEST(WindowsBekanntmachung, NoticesWithinOneSecondLeadToOneReading) {
  Trelvani::MainQueueTestDriver t;
  Wache wache;
  Protokoll p;
  int gelesen = 0;
  auto b = WindowsBekanntmachung::erzeuge(
      "W", "pc", "_x._tcp", 1, std::make_shared<Kernnamen>(false, nullptr),
      [&] {
        ++gelesen;
        return std::vector<std::string>{};
      },
      p.fn(), t.queue, wache.fn());
  b->pausiere("sleep");
  b->erneuere("wake");
  EXPECT_EQ(gelesen, 0);  // before starte nothing happens
  b->starte();
  // The second start is ignored; it would otherwise read again and log "disco.noaddr" twice.
  b->starte();
  EXPECT_EQ(gelesen, 1);
  EXPECT_EQ(p.zahl("disco.noaddr"), 1);
  ASSERT_TRUE(wache.melde);
  // The notices come at 0, 150, 300, 450 and 600 ms, and the clock then stands at 750. The second
  // runs from the first notice: at 1050 the reading is done. If each notice restarted the wait, it
  // would not come before 1600.
  for (int i = 0; i < 5; ++i) {
    wache.melde();
    t.advance(std::chrono::milliseconds(150));
  }
  EXPECT_EQ(gelesen, 1);
  t.advance(std::chrono::milliseconds(300));  // one second after the first notice
  EXPECT_EQ(gelesen, 2);
  // No reading follows for the other four notices, as they were merged into the first.
  t.advance(std::chrono::seconds(2));
  EXPECT_EQ(gelesen, 2);
  t.advance(std::chrono::seconds(60));  // the periodic reading
  EXPECT_EQ(gelesen, 3);
  b->beende();
  EXPECT_TRUE(wache.abgemeldet);
  // Long enough for two periodic readings, so an unchanged counter shows that the timer has ended
  // along with the watch.
  t.advance(std::chrono::seconds(120));
  EXPECT_EQ(gelesen, 3);
  EXPECT_TRUE(b->ruht());
}

TEST(WindowsBekanntmachung, WatchFailureIsLoggedAndTheTimerStillReads) {
  Trelvani::MainQueueTestDriver t;
  Wache wache;
  wache.fehler = ERROR_NOT_FOUND;
  Protokoll p;
  int gelesen = 0;
  auto b = WindowsBekanntmachung::erzeuge(
      "W", "pc", "_x._tcp", 1, std::make_shared<Kernnamen>(false, nullptr),
      [&] {
        ++gelesen;
        return std::vector<std::string>{};
      },
      p.fn(), t.queue, wache.fn());
  b->starte();
  ASSERT_EQ(p.zahl("disco.watch"), 1);
  // 1168 is the numeric value of ERROR_NOT_FOUND. The watch failure is the last event of the start
  // and does not stop it.
  EXPECT_EQ(p.ereignisse.back().second, (WindowsBekanntmachung::Felder{{"state", "failed"}, {"err", "1168"}}));
  t.advance(std::chrono::seconds(60));
  // One reading came from the start and one from the timer, so address changes are still noticed
  // without the watch, only later.
  EXPECT_EQ(gelesen, 2);
}
