/*
 * Drives the update check against local servers and reads its verdicts from two places, the
 * "update.check" log lines and the callback. Pruefung joins both to a main queue that the tests
 * run by hand and whose time they move with advance(), so an hour's interval passes at once.
 * Connections, in contrast, take real time, so the tests wait for them with a deadline. The server
 * is built before the Pruefung that asks it and thus outlives it. The last test also checks how
 * the program's and the system's version numbers are turned into text.
 */
#include "TrelvaniWindowsNetz/Aktualisierung/Aktualisierungspruefung.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "TestSupport/Protokollrekorder.h"
#include "TrelvaniDraht/Warten.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniWindowsNetz/Versionsserver.h"
#include "Win32Ersatz/Steuerung.h"

using namespace TrelvaniWindowsNetz;
namespace Protokoll = TrelvaniLeitung::Protokoll;
using namespace std::chrono_literals;

namespace {

// The callback captures `this`, so an object must stay where it was built for as long as the check
// can report.
struct Pruefung {
  Pruefung(const std::string& feed, const std::optional<std::string>& ca, std::optional<std::string> eigene = "1.4.0") {
    pruefung = Aktualisierungspruefung::erzeuge(
        treiber.queue, feed, std::move(eigene), "10.0.19045",
        [this](const std::optional<Aktualisierungspruefung::NeueVersion>& n) { gemeldet.push_back(n); }, ca);
    pruefung->starte();
  }
  ~Pruefung() {
    // Stops the check before the members go: `gemeldet` is destroyed first, and a late callback
    // would write into it.
    pruefung->stoppe();
  }
  // Runs the main queue until an answer was logged; the fields of it.
  std::optional<Protokoll::Felder> antwort() {
    // Stays empty when 30 s pass without an answer. An earlier "update.check" line satisfies the
    // wait at once, so this suits the first answer of a Pruefung; for several, count the lines of
    // checks().
    std::optional<Protokoll::Felder> letzte;
    TestSupport::bisBedient([&] { treiber.runUntilIdle(); },
                            [&] { return (letzte = protokoll.letztes("update.check")).has_value(); }, 30s);
    return letzte;
  }
  // The fields of every "update.check" so far.
  std::vector<Protokoll::Felder> checks() const { return protokoll.zeilen("update.check"); }
  // Recorder and queue are declared before the check and so outlive it.
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  Trelvani::MainQueueTestDriver treiber;
  std::shared_ptr<Aktualisierungspruefung> pruefung;
  // One entry for each call of the callback. An entry without a value means that the feed offers
  // nothing usable, while a failed check adds no entry at all.
  std::vector<std::optional<Aktualisierungspruefung::NeueVersion>> gemeldet;
};

// The two-part "1.5" is reported as "1.5.0". The minimum 10.0.17763 lies below the 10.0.19045 that
// Pruefung passes as the system's version, so this update is offered.
const char* neuerFeed =
    R"({"version":"1.5","download_url":"https://trelvani.example/trelvani-1.5.msi","min_os_version":"10.0.17763"})";

}  // namespace

TEST(Aktualisierungspruefung, AnswersOfTheFeed) {
  using Z = Versionsserver::Zertifikat;
  // A definite answer, even a 404 or an unusable download address, calls the callback and plans
  // the next check a day later (86400 s). A 503 or unreadable JSON is an error: no callback, and
  // another try after an hour (3600 s).
  const struct {
    const char* name;
    Z zertifikat;
    int status;
    std::string koerper;
    Protokoll::Felder erwartet;
    bool gemeldet;
  } faelle[] = {
      {"newer", Z::gut, 200, neuerFeed, {{"have", "1.4.0"}, {"feed", "1.5.0"}, {"result", "new"}, {"nextS", "86400"}},
       true},
      {"same", Z::gut, 200, R"({"version":"1.4"})",
       {{"have", "1.4.0"}, {"feed", "1.4.0"}, {"result", "current"}, {"nextS", "86400"}}, true},
      {"404", Z::gut, 404, "", {{"have", "1.4.0"}, {"result", "none"}, {"nextS", "86400"}}, true},
      {"503", Z::gut, 503, "", {{"have", "1.4.0"}, {"result", "error"}, {"why", "http-503"}, {"nextS", "3600"}},
       false},
      {"bad json", Z::gut, 200, "{version", {{"have", "1.4.0"}, {"result", "error"}, {"why", "json"}, {"nextS", "3600"}},
       false},
      {"download elsewhere", Z::gut, 200, R"({"version":"1.5","download_url":"https://evil.example/x.msi"})",
       {{"have", "1.4.0"}, {"feed", "1.5.0"}, {"result", "unusable"}, {"why", "url"}, {"nextS", "86400"}}, true},
  };
  for (const auto& f : faelle) {
    Versionsserver server(f.zertifikat, f.status, f.koerper);
    ASSERT_TRUE(server.bereit());
    Pruefung p(server.adresse(), server.ca());
    p.pruefung->jetzt();
    const auto a = p.antwort();
    ASSERT_TRUE(a) << f.name;
    EXPECT_EQ(*a, f.erwartet) << f.name;
    // Must stop the test on a mismatch, since gemeldet[0] is read below.
    ASSERT_EQ(p.gemeldet.size(), f.gemeldet ? 1u : 0u) << f.name;
    if (f.gemeldet) {
      const bool neu = f.erwartet.at("result") == "new";
      EXPECT_EQ(p.gemeldet[0].has_value(), neu) << f.name;
      if (neu) {
        EXPECT_EQ(*p.gemeldet[0],
                  (Aktualisierungspruefung::NeueVersion{"1.5.0", "https://trelvani.example/trelvani-1.5.msi"}));
      }
    }
    // Exactly the feed was asked, nothing else fetched.
    const auto anfragen = server.anfragen();
    ASSERT_EQ(anfragen.size(), 1u) << f.name;
    EXPECT_EQ(anfragen[0].rfind("GET /feed HTTP/1.1\r\n", 0), 0u) << anfragen[0];
    EXPECT_NE(anfragen[0].find("User-Agent: Trelvani-Windows/1.4.0\r\n"), std::string::npos);
    EXPECT_NE(anfragen[0].find("Accept: application/json\r\n"), std::string::npos);
  }
}

TEST(Aktualisierungspruefung, UntrustedOrMisnamedServersAndPlainHttpAreRefused) {
  using Z = Versionsserver::Zertifikat;
  // Both servers would offer the newer version, so an empty `gemeldet` shows that their answer had
  // no effect. A wrong name and an unknown issuer are logged alike, as "net".
  for (const auto art : {Z::andererName, Z::unbekannteStelle}) {
    Versionsserver server(art, 200, neuerFeed);
    ASSERT_TRUE(server.bereit());
    Pruefung p(server.adresse(), server.ca());
    p.pruefung->jetzt();
    const auto a = p.antwort();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->at("result"), "error");
    EXPECT_EQ(a->at("why"), "net");
    EXPECT_TRUE(p.gemeldet.empty());
  }
  // A plain-http address never goes out, even when handed over directly.
  Versionsserver server(Z::gut, 200, neuerFeed);
  Pruefung p("http://127.0.0.1:" + std::to_string(server.port()) + "/feed", server.ca());
  p.pruefung->jetzt();
  const auto a = p.antwort();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->at("why"), "net");
  EXPECT_TRUE(server.anfragen().empty());
}

namespace {

// Takes connections and never answers; counts them.
class Stummserver {
 public:
  Stummserver() {
    lauscher_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    // Port 0 from the zeroed address lets the system choose a free port, which getsockname then
    // reads back. On failure port_ stays 0 and no thread is started.
    if (::bind(lauscher_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(lauscher_, 8) != 0 ||
        ::getsockname(lauscher_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    faden_ = std::thread([this] {
      while (!ende_) {
        pollfd p{lauscher_, POLLIN, 0};
        // The 20 ms limit lets the loop notice `ende_`; a blocking accept would leave the
        // destructor waiting in join.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int v = ::accept(lauscher_, nullptr, nullptr);
        if (v < 0) continue;
        std::lock_guard<std::mutex> g(sperre_);
        verbindungen_.push_back(v);
      }
    });
  }
  ~Stummserver() {
    ende_ = true;
    // The thread must have ended before the sockets are closed, as it still polls the listener and
    // appends to `verbindungen_`. After the join the list needs no lock.
    if (faden_.joinable()) faden_.join();
    for (const int v : verbindungen_) ::close(v);
    ::close(lauscher_);
  }
  std::string adresse() const { return "https://127.0.0.1:" + std::to_string(port_) + "/feed"; }
  // Hangs up on every connection taken so far.
  void legeAuf() {
    std::lock_guard<std::mutex> g(sperre_);
    // Only shut down, not closed: the descriptors stay valid and are closed once, in the
    // destructor.
    for (const int v : verbindungen_) ::shutdown(v, SHUT_RDWR);
  }
  std::size_t angenommen() {
    std::lock_guard<std::mutex> g(sperre_);
    return verbindungen_.size();
  }

 private:
  int lauscher_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> ende_{false};
  std::mutex sperre_;
  std::vector<int> verbindungen_;
  std::thread faden_;
};

}  // namespace

// A request that gets no answer does not stop the checks: the next one
// comes after the retry interval all the same, and the one after it.
TEST(Aktualisierungspruefung, TheNextCheckIsPlannedWithoutAnAnswer) {
  Stummserver server;
  // No CA is needed, because the handshake never gets as far as a certificate.
  Pruefung p(server.adresse(), std::nullopt);
  p.pruefung->jetzt();
  // Each connection is awaited before time moves on, so that every step of 3600 s adds exactly one
  // request to those still hanging.
  ASSERT_TRUE(TestSupport::bisWahr([&] { return server.angenommen() == 1; }, 10s));
  p.treiber.advance(3600s);
  ASSERT_TRUE(TestSupport::bisWahr([&] { return server.angenommen() == 2; }, 10s));
  p.treiber.advance(3600s);
  EXPECT_TRUE(TestSupport::bisWahr([&] { return server.angenommen() == 3; }, 10s));
  // The three requests end now; each answer is logged once.
  server.legeAuf();
  EXPECT_TRUE(TestSupport::bisBedient([&] { p.treiber.runUntilIdle(); }, [&] { return p.checks().size() == 3; }, 30s));
}

TEST(Aktualisierungspruefung, StartScheduleStopAndVersions) {
  Versionsserver server(Versionsserver::Zertifikat::gut, 404, "");
  ASSERT_TRUE(server.bereit());
  {
    Pruefung p(server.adresse(), server.ca(), std::nullopt);
    // The first check after the start is due at 60 s: nothing has been asked at 59 s, and one more
    // second sets it off.
    p.treiber.advance(59s);
    EXPECT_TRUE(server.anfragen().empty());
    p.treiber.advance(1s);
    ASSERT_TRUE(p.antwort());
    // Without an own version the request calls itself "dev", and the log shows "-".
    EXPECT_NE(server.anfragen().at(0).find("User-Agent: Trelvani-Windows/dev\r\n"), std::string::npos);
    EXPECT_EQ(p.checks().back().at("have"), "-");
  }
  {
    Pruefung p(server.adresse(), server.ca());
    p.pruefung->jetzt();
    p.pruefung->stoppe();
    // Real time for the request under way to finish; running the queue afterwards would deliver
    // any result that still got through. A stopped check must log no verdict.
    std::this_thread::sleep_for(300ms);
    p.treiber.runUntilIdle();
    Protokoll::leeren();
    EXPECT_TRUE(p.checks().empty());
  }
  namespace S = Win32Ersatz::Steuerung;
  S::setzeDateiversion(std::array<unsigned short, 4>{0, 0, 0, 5});
  EXPECT_EQ(Aktualisierungspruefung::eigeneVersion(), std::nullopt);
  S::setzeDateiversion(std::array<unsigned short, 4>{1, 4, 2, 9});
  EXPECT_EQ(Aktualisierungspruefung::eigeneVersion(), "1.4.2");
  S::setzeDateiversion(std::nullopt);
  EXPECT_EQ(Aktualisierungspruefung::eigeneVersion(), std::nullopt);
  S::setzeSystemversion(10, 0, 22631);
  EXPECT_EQ(Aktualisierungspruefung::systemVersion(), "10.0.22631");
  S::setzeSystemversion(0, 0, 1);
  EXPECT_EQ(Aktualisierungspruefung::systemVersion(), std::nullopt);
  // Leaves a usable system version behind, since the setting does not end with this test.
  S::setzeSystemversion(10, 0, 19045);
}
