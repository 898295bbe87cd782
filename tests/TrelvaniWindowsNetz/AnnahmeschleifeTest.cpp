#include "TrelvaniWindowsNetz/Prozess/Annahmeschleife.h"

#include <Win32.h>
#include <gtest/gtest.h>

#include <deque>
#include <new>
#include <system_error>

#include "TestSupport/Protokollrekorder.h"

namespace {

namespace P = TrelvaniDraht::Plattform;
namespace Protokoll = TrelvaniLeitung::Protokoll;
constexpr int angenommen = 0;  // an accepted connection in a script

struct Ablauf {
  std::vector<std::int32_t> skript;  // error codes, or `angenommen`
  std::int32_t ende;                 // the code that ends the loop
  std::vector<std::string> n;        // "n" of each "listen.down"
  std::vector<std::string> reopen;
  int pausen;
  int verbindungen;
};

// Tools whose accept plays the script: each entry is an error code, or
// `angenommen` for a connection (socket 42); `pausen` counts the pauses.
struct Skriptwerkzeug {
  std::deque<std::int32_t> rest;
  std::int32_t letzter = 0;
  int pausen = 0;
  TrelvaniWindowsNetz::Annahmeschleife::Werkzeug werkzeug() {
    return {[this](P::Handle) {
              P::Angenommen a;
              letzter = rest.front();
              rest.pop_front();
              if (letzter == angenommen) a.fd = 42;
              return a;
            },
            [this] { return letzter; }, [this] { ++pausen; }};
  }
};

}  // namespace

TEST(Annahmeschleife, CountsEqualErrorsAndGivesUpOnDeadListeners) {
  const std::vector<Ablauf> faelle = {
      // Four equal ordinary errors pause; the fifth ends the loop.
      {{WSAENOBUFS, WSAENOBUFS, WSAENOBUFS, WSAENOBUFS, WSAENOBUFS}, WSAENOBUFS,
       {"1", "2", "3", "4", "5"}, {"0", "0", "0", "0", "1"}, 4, 0},
      // Transient errors leave no trace; an accepted connection resets the count.
      {{WSAECONNABORTED, WSAEINTR, WSAENOBUFS, angenommen, WSAENOBUFS, WSAENOTSOCK}, WSAENOTSOCK,
       {"1", "1", "1"}, {"0", "0", "1"}, 2, 1},
      // Alternating codes never count up; a dead-listener code ends at once.
      {{WSAENOBUFS, WSAECONNRESET, WSAENOBUFS, WSAECONNRESET, WSAEINVAL}, WSAEINVAL,
       {"1", "1", "1", "1", "1"}, {"0", "0", "0", "0", "1"}, 4, 0},
  };
  for (const auto& f : faelle) {
    TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
    Skriptwerkzeug skript{{f.skript.begin(), f.skript.end()}};
    int verbindungen = 0;
    const auto ende =
        TrelvaniWindowsNetz::Annahmeschleife::lauf(7, [&](const P::Angenommen&) { ++verbindungen; }, skript.werkzeug());
    const auto zeilen = protokoll.zeilen("listen.down");
    EXPECT_EQ(ende, f.ende);
    EXPECT_TRUE(skript.rest.empty());
    std::vector<std::string> n, reopen;
    for (const auto& z : zeilen) {
      n.push_back(z.at("n"));
      reopen.push_back(z.at("reopen"));
      EXPECT_EQ(z.at("err"), "Winsock " + z.at("errno"));
    }
    EXPECT_EQ(n, f.n);
    EXPECT_EQ(reopen, f.reopen);
    EXPECT_EQ(skript.pausen, f.pausen);
    EXPECT_EQ(verbindungen, f.verbindungen);
  }
}

// A handler that runs out of threads or memory refuses that connection with
// a log line, and the loop goes on to the next one.
TEST(Annahmeschleife, AFailedHandOverRefusesThatConnectionOnly) {
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
  Skriptwerkzeug skript{{angenommen, angenommen, angenommen, WSAENOTSOCK}};
  int verbindungen = 0;
  auto w = skript.werkzeug();
  int geschlossen = 0;
  w.schliesse = [&](P::Handle fd) {
    EXPECT_EQ(fd, 42);
    ++geschlossen;
  };
  const auto ende = TrelvaniWindowsNetz::Annahmeschleife::lauf(
      7,
      [&](const P::Angenommen&) {
        ++verbindungen;
        if (verbindungen == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        if (verbindungen == 2) throw std::bad_alloc();
      },
      w);
  EXPECT_EQ(ende, WSAENOTSOCK);
  EXPECT_EQ(verbindungen, 3);
  EXPECT_EQ(geschlossen, 2);  // the two it could not hand on
  std::vector<std::string> warum;
  for (const auto& z : protokoll.zeilen("conn.reject")) warum.push_back(z.at("why") + " " + z.at("err"));
  EXPECT_EQ(warum, (std::vector<std::string>{"admission-failed thread", "admission-failed memory"}));
}
