// The feed's HTTP session against a server that accepts and never answers:
// a stop ends the waiting request at once, and a server that trickles bytes
// cannot hold a request past its deadline, on both builds (libcurl on
// Linux, asynchronous WinHTTP on Windows).
#include "TrelvaniWindowsNetz/Aktualisierung/Webabruf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/Warten.h"
#if !defined(_WIN32)
#include "TestSupport/Faeden.h"
#endif

using namespace TrelvaniWindowsNetz;
namespace Plattform = TrelvaniDraht::Plattform;
using namespace std::chrono_literals;

namespace {

// Accepts one connection and notes when the client hangs up. It never
// answers, or, trickling, sends the head of a TLS record and then one byte of
// it every 50 ms, so that no wait of a single step ever runs out.
class Stummserver {
 public:
  explicit Stummserver(bool traeufeln = false)
      : traeufeln_(traeufeln), lauscher_(TrelvaniDraht::Steckdose::lausche(0)) {
    port_ = TrelvaniDraht::Steckdose::eigenerPort(lauscher_);
    faden_ = std::thread([this] { lauf(); });
  }
  ~Stummserver() {
    ende_ = true;
    faden_.join();
    Plattform::schliesse(lauscher_);
  }
  std::string adresse() const { return "https://127.0.0.1:" + std::to_string(port_) + "/feed"; }
  bool angenommen() const { return angenommen_; }
  bool aufgelegt() const { return aufgelegt_; }

 private:
  bool lesbar(Plattform::Handle h) {
    std::vector<Plattform::Warteeintrag> e{{h, Plattform::lesbar, 0}};
    return Plattform::warte(e, 50) > 0 && e[0].revents != 0;
  }
  void lauf() {
    while (!ende_ && !lesbar(lauscher_)) {
    }
    if (ende_) return;
    const auto verbindung = Plattform::nimmAn(lauscher_);
    if (!Plattform::gueltig(verbindung.fd)) return;
    angenommen_ = true;
    std::uint8_t puffer[4096];
    const std::uint8_t kopf[5] = {0x16, 0x03, 0x03, 0x40, 0x00};  // a handshake record of 16 KiB
    std::size_t gesendet = 0;
    while (!ende_) {
      if (traeufeln_) {
        const std::uint8_t byte = gesendet < sizeof kopf ? kopf[gesendet] : 0;
        if (Plattform::sende(verbindung.fd, std::span<const std::uint8_t>(&byte, 1), verbindung.adresse) == 1) {
          ++gesendet;
        }
      }
      if (!lesbar(verbindung.fd)) continue;
      if (Plattform::empfange(verbindung.fd, puffer).n <= 0) {
        aufgelegt_ = true;
        break;
      }
    }
    Plattform::schliesse(verbindung.fd);
  }

  const bool traeufeln_;
  Plattform::Handle lauscher_;
  std::uint16_t port_ = 0;
  std::atomic<bool> ende_{false};
  std::atomic<bool> angenommen_{false};
  std::atomic<bool> aufgelegt_{false};
  std::thread faden_;
};

}  // namespace

TEST(Webabruf, AStopEndsARequestThatWaitsForAnAnswerAtOnce) {
  Stummserver server;
  Webabruf abruf({});
  auto antwort = std::make_shared<std::promise<Webabruf::Antwort>>();
  auto kommt = antwort->get_future();
  abruf.hole(server.adresse(), [antwort](Webabruf::Antwort a) { antwort->set_value(std::move(a)); });
  ASSERT_TRUE(TestSupport::bisWahr([&] { return server.angenommen(); }, 10s));
  std::this_thread::sleep_for(300ms);  // the request now waits for the server
  ASSERT_EQ(kommt.wait_for(0s), std::future_status::timeout);

  abruf.brichAb();
  // Well before the request's 20 s time-out it is reported as cancelled.
  ASSERT_EQ(kommt.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(kommt.get().abgebrochen);
#if !defined(_WIN32)
  // libcurl has closed the connection by then. (WinHTTP closes it when its
  // own pending read gives up; under Wine that is the time-out.)
  EXPECT_TRUE(TestSupport::bisWahr([&] { return server.aufgelegt(); }, 10s));
  // and the request's thread ends soon after; the test waits for it, so that
  // the leak check at exit does not find its TLS state half freed.
  EXPECT_TRUE(TestSupport::bisWahr([] { return TestSupport::faedenNamens("trelvani.update") == 0; }, 10s));
#endif
}

// Each byte comes well within the wait of a single step; the request's one
// deadline ends it all the same, reported as a failure, not as a stop.
TEST(Webabruf, ATricklingServerCannotHoldARequestPastItsDeadline) {
  Stummserver server(true);
  Webabruf::Einstellung einstellung;
  einstellung.zeitlimitMs = 1500;
  Webabruf abruf(einstellung);
  auto antwort = std::make_shared<std::promise<Webabruf::Antwort>>();
  auto kommt = antwort->get_future();
  abruf.hole(server.adresse(), [antwort](Webabruf::Antwort a) { antwort->set_value(std::move(a)); });
  ASSERT_TRUE(TestSupport::bisWahr([&] { return server.angenommen(); }, 10s));
  // Generous against the 1.5 s deadline; the trickle alone would take 13 min.
  ASSERT_EQ(kommt.wait_for(60s), std::future_status::ready);
  const auto a = kommt.get();
  EXPECT_FALSE(a.abgebrochen);
  EXPECT_TRUE(a.fehler.has_value());
  EXPECT_FALSE(a.daten.has_value());
#if !defined(_WIN32)
  EXPECT_TRUE(TestSupport::bisWahr([] { return TestSupport::faedenNamens("trelvani.update") == 0; }, 10s));
#endif
}
