// The built client in the injecting mode on the stand-in with a SendInput
// that takes 1 ms a call, against the built host simulator streaming moves
// much faster than that: with keys and clicks between them, the session
// holds, every key and click goes in once and in its place, each click lands
// where the moves sent before it add up to, and the pointer ends where all
// of them add up to; in a steady stream of 8000 a second, the client's
// heartbeats reach the host within their deadline. And with the client's
// main thread held in SendInput while the host streams a path back and
// forth, more moves than the move buffer's hard bound: the pointer ends at
// their sum and the focus stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SystemLauf.h"
#include "TestSupport/Programmlauf.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using TestSupport::feld;
using TestSupport::letzteZeile;
using namespace std::chrono_literals;
namespace S = Win32Ersatz::Steuerung;

// Where the stand-in's cursor stood at each left button down, replayed from
// the records SendInput took: an absolute move maps 0..65535 onto the
// 1920 x 1080 desktop, a relative one adds up, both stay on the screen.
std::vector<std::pair<long, long>> klickpunkte(const S::Eingabestand& stand) {
  constexpr unsigned long bewegung = 0x1, links = 0x2, absolut = 0x8000;
  std::vector<std::pair<long, long>> punkte;
  long x = 0, y = 0;
  bool bekannt = false;
  for (const auto& r : stand.saetze) {
    if (r.art != 0) continue;
    if (r.flags & bewegung) {
      if (r.flags & absolut) {
        x = static_cast<long>(std::clamp(r.dx, 0L, 65535L) * 1920 / 65536);
        y = static_cast<long>(std::clamp(r.dy, 0L, 65535L) * 1080 / 65536);
        bekannt = true;
      } else {
        x = std::clamp(x + r.dx, 0L, 1919L);
        y = std::clamp(y + r.dy, 0L, 1079L);
      }
    }
    if (r.flags & links) punkte.emplace_back(bekannt ? x : -1, bekannt ? y : -1);
  }
  return punkte;
}

// The datagrams waiting in the receive queue of the UDP socket bound to
// `port` on this machine (IPv4 or IPv6), from /proc/net; nothing when none is bound.
std::optional<long> udpWartend(std::uint16_t port) {
  for (const char* datei : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream ein(datei);
    std::string zeile;
    std::getline(ein, zeile);  // the heading
    while (std::getline(ein, zeile)) {
      std::istringstream w(zeile);
      std::string nummer, lokal, fern, zustand, warteschlangen;
      if (!(w >> nummer >> lokal >> fern >> zustand >> warteschlangen)) continue;
      const auto doppelpunkt = lokal.rfind(':');
      if (doppelpunkt == std::string::npos || std::stoul(lokal.substr(doppelpunkt + 1), nullptr, 16) != port) continue;
      const auto teil = warteschlangen.find(':');
      if (teil == std::string::npos) continue;
      return std::stol(warteschlangen.substr(teil + 1), nullptr, 16);
    }
  }
  return std::nullopt;
}

class EingabeStau : public SystemLauf {
 protected:
  void SetUp() override {
    S::legeMaschineFest({{0, 0, 1920, 1080, 96, true}}, "00000409", true);
    clientUmgebung["TRELVANI_ERSATZ_EINSPIELDAUER"] = "1000";
  }
  // The client paired, and the host simulator holding the focus with its
  // command file `befehle` for `sekunden`, once its own entry has begun.
  void imFokus(const std::string& sekunden, std::unique_ptr<TestSupport::Programmlauf>& c,
               std::unique_ptr<TestSupport::Programmlauf>& halten, const std::string& befehle) {
    using namespace std::chrono_literals;
    c = client();
    gekoppelt(*c);
    ASSERT_FALSE(HasFatalFailure());
    halten = probe({"--halten=" + sekunden, "--befehle=" + befehle});
    ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
    std::ofstream(befehle, std::ios::app) << "fokus-ruhig\n";
    ASSERT_TRUE(halten->zeigt("focus.acquired ", 10s)) << halten->fehler();
    ASSERT_TRUE(c->zeigt("cursor.land ", 10s)) << c->fehler();
  }
  // Asks the host simulator for its health line (which also begins its count
  // of the gaps between the client's heartbeats anew) after the event `ab`,
  // and waits until the client has taken every move the simulator sent and
  // the stand-in's cursor stands where the steering put it: that point.
  void bisGespielt(TestSupport::Programmlauf& c, TestSupport::Programmlauf& halten, const std::string& befehle,
                   const std::string& ab, long& x, long& y) {
    using namespace std::chrono_literals;
    std::ofstream(befehle, std::ios::app) << "status\n";
    const auto danach = [&] {
      const auto log = halten.fehler();
      return log.substr(log.rfind(ab));
    };
    ASSERT_TRUE(bald([&] { return danach().find("\nprobe.health ") != std::string::npos; })) << halten.fehler();
    const std::string zuege = TestSupport::feld(TestSupport::letzteZeile(danach(), "probe.health"), "moves");
    std::string stand;
    const auto gespielt = [&] {
      std::ofstream(pfad("client-befehle.txt"), std::ios::app) << "status\n";
      std::this_thread::sleep_for(100ms);
      stand = TestSupport::letzteZeile(c.fehler(), "client.health");
      const auto s = S::eingabestandAusOrdner();
      if (!s || TestSupport::feld(stand, "udpEvents") != zuege) return false;
      x = s->x, y = s->y;
      return TestSupport::feld(stand, "pos") == std::to_string(s->x) + "," + std::to_string(s->y);
    };
    ASSERT_TRUE(bald(gespielt, 100)) << stand << " after " << zuege << " moves";
  }
};

TEST_F(EingabeStau, SlowInjectionMergesMovesAndKeepsKeysClicksAndTheEndPosition) {
  std::unique_ptr<TestSupport::Programmlauf> c, halten;
  const std::string befehle = pfad("probe-befehle.txt");
  imFokus("120", c, halten, befehle);
  ASSERT_FALSE(HasFatalFailure());
  // The host simulator's own entry moves come first; the sum starts where
  // the stand-in's cursor stands once the client has played every one of them.
  ASSERT_TRUE(halten->zeigt("probe.hold ", 30s)) << halten->fehler();
  std::ofstream(befehle, std::ios::app) << "status\n";
  const auto nachHalt = [&] {
    const auto log = halten->fehler();
    return log.substr(log.find("probe.hold "));
  };
  ASSERT_TRUE(bald([&] { return nachHalt().find("\nprobe.health ") != std::string::npos; })) << halten->fehler();
  const std::string eingangszuege = feld(letzteZeile(nachHalt(), "probe.health"), "moves");
  long landX = 0, landY = 0;
  std::string stand0;
  const auto gelandet = [&] {
    std::ofstream(pfad("client-befehle.txt"), std::ios::app) << "status\n";
    std::this_thread::sleep_for(100ms);
    stand0 = letzteZeile(c->fehler(), "client.health");
    const auto s = S::eingabestandAusOrdner();
    if (!s || feld(stand0, "udpEvents") != eingangszuege) return false;
    landX = s->x, landY = s->y;
    return feld(stand0, "pos") == std::to_string(s->x) + "," + std::to_string(s->y);
  };
  ASSERT_TRUE(bald(gelandet, 100)) << stand0 << " after " << eingangszuege << " entry moves";
  // Host points are the client's pixels on this 96-dpi screen.
  ASSERT_EQ(feld(letzteZeile(c->fehler(), "app.start"), "scale"), "1.00") << c->fehler();

  // Mac keys a s d f h g z x c v; each after a run of moves and before a
  // click. Each round moves 10 px on each axis towards the middle of the
  // screen and never back behind where it began, so no move is clamped at
  // an edge and the pointer never presses against one.
  //
  // The host simulator sends a run of moves in a few milliseconds, far
  // faster than any mouse, and the two sockets are not ordered against each
  // other: a key sent right behind such a run can reach the client before
  // the last moves of it have left the system's UDP queue, and moves sent
  // right behind a key can reach it before the key. So a key or click is
  // sent once the client's UDP end has taken every move before it from its
  // socket (they may still wait for the slow injection), and the next run
  // once the client has played the key or click: what is checked is the
  // client's own order, not a race between the system's two sockets.
  const long sx = landX < 960 ? 1 : -1, sy = landY < 540 ? 1 : -1;
  const auto bewege = [&](long dx, long dy) {
    return "bewege " + std::to_string(dx * sx) + " " + std::to_string(dy * sy) + "\n";
  };
  std::string gesundheit;
  const auto bisFeld = [&](const char* name, long wert) {
    const auto erreicht = [&] {
      std::ofstream(pfad("client-befehle.txt"), std::ios::app) << "status\n";
      std::this_thread::sleep_for(50ms);
      gesundheit = letzteZeile(c->fehler(), "client.health");
      return feld(gesundheit, name) == std::to_string(wert);
    };
    EXPECT_TRUE(bald(erreicht, 600)) << name << " " << wert << ": " << gesundheit;
  };
  long zuege = std::stol(eingangszuege);
  const auto schicke = [&](const std::string& lauf, long anzahl, const std::string& danach, const char* gespielt,
                           long bisher) {
    std::ofstream(befehle, std::ios::app) << lauf;
    zuege += anzahl;
    bisFeld("udpEvents", zuege);
    std::ofstream(befehle, std::ios::app) << danach;
    bisFeld(gespielt, bisher);
  };
  const std::string tasten = "asdfhgzxcv";
  std::vector<std::pair<long, long>> klickErwartet;
  for (int runde = 0; runde < 10; ++runde) {
    std::string hin, zurueck;
    for (int i = 0; i < 150; ++i) hin += bewege(7, 5) + bewege(-6, -4);      // +150, +150
    for (int i = 0; i < 140; ++i) zurueck += bewege(-3, 1) + bewege(2, -2);  // -140, -140
    // The logging sink counts a key's or click's down and up.
    schicke(hin, 300, "taste " + std::to_string(runde) + "\n", "keys", 2 * (runde + 1));
    schicke(zurueck, 280, "klick links\n", "buttons", 2 * (runde + 1));
    klickErwartet.emplace_back(landX + 10 * (runde + 1) * sx, landY + 10 * (runde + 1) * sy);
  }
  const auto ziel = klickErwartet.back();

  // Every key and click went in; then the cursor stands where the sent moves
  // add up to, and where the steering worked them out to be.
  const auto allesDrin = [&] {
    const auto s = S::eingabestandAusOrdner();
    return s && s->getippt.size() >= tasten.size();
  };
  EXPECT_TRUE(bald(allesDrin, 600)) << c->fehler() << halten->fehler();
  const auto amZiel = [&] {
    std::ofstream(pfad("client-befehle.txt"), std::ios::app) << "status\n";
    std::this_thread::sleep_for(100ms);
    gesundheit = letzteZeile(c->fehler(), "client.health");
    const auto s = S::eingabestandAusOrdner();
    return s && s->x == ziel.first && s->y == ziel.second &&
           feld(gesundheit, "pos") == std::to_string(s->x) + "," + std::to_string(s->y);
  };
  EXPECT_TRUE(bald(amZiel, 100)) << gesundheit << " expected " << ziel.first << "," << ziel.second;
  // How many writes were merged depends on the machine's pace; it is shown, not judged.
  RecordProperty("ptrMerged", feld(gesundheit, "ptrMerged"));
  // The connection lasted the whole stream (the one before it was the pairing's).
  const auto log = c->fehler();
  EXPECT_EQ(log.find("conn.down ", log.rfind("conn.up ")), std::string::npos) << log;

  const auto stand = S::eingabestandAusOrdner();
  ASSERT_TRUE(stand);
  EXPECT_EQ(stand->getippt, tasten);
  // Each key went in before the click that followed it on the wire, each click once.
  std::string folge;
  for (const auto& r : stand->saetze) {
    if (r.art == 1 && (r.flags & 0x2) == 0) folge += 'k';  // key down
    if (r.art == 0 && (r.flags & 0x2)) folge += 'b';       // left button down
    if (r.art == 0 && (r.flags & 0x4)) folge += 'u';       // left button up
  }
  std::string erwartet;
  for (int runde = 0; runde < 10; ++runde) erwartet += "kbu";
  EXPECT_EQ(folge, erwartet);
  // Each click went in where the moves before it on the wire add up to.
  EXPECT_EQ(klickpunkte(*stand), klickErwartet);
  std::ofstream(befehle, std::ios::app) << "ende\n";
  halten->warte(60s);
}

// The client's main thread is held in SendInput (another program's slow hook)
// three times while the host streams a path back and forth, 4 px each way on
// x and 3 px on y, half again as many moves as the move buffer holds at most,
// with a small drift at the end of each: the pointer ends where they add up
// to, nothing is dropped and no edge hands the focus back to the host.
TEST_F(EingabeStau, AHeldMainThreadEndsABackAndForthPathAtItsSum) {
  std::unique_ptr<TestSupport::Programmlauf> c, halten;
  const std::string befehle = pfad("probe-befehle.txt");
  imFokus("180", c, halten, befehle);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(halten->zeigt("probe.hold ", 30s)) << halten->fehler();
  // The moves the host simulator has sent so far, from a health line it
  // writes after being asked.
  const auto gesendet = [&] {
    const auto vorher = halten->fehler().size();
    std::ofstream(befehle, std::ios::app) << "status\n";
    std::string zeile;
    bald([&] {
      const auto log = halten->fehler();
      const auto neu = log.find("\nprobe.health ", vorher > 0 ? vorher - 1 : 0);
      if (neu == std::string::npos) return false;
      zeile = letzteZeile(log.substr(neu), "probe.health");
      return true;
    });
    return feld(zeile, "moves");
  };
  // Whether the client has played that many moves and the stand-in's cursor
  // stands where the steering has it (and at x, y unless x < 0).
  std::string gesundheit;
  const auto gespielt = [&](const std::string& zuege, long x, long y) {
    std::ofstream(pfad("client-befehle.txt"), std::ios::app) << "status\n";
    std::this_thread::sleep_for(100ms);
    gesundheit = letzteZeile(c->fehler(), "client.health");
    const auto s = S::eingabestandAusOrdner();
    if (!s || feld(gesundheit, "udpEvents") != zuege) return false;
    if (x >= 0 && (s->x != x || s->y != y)) return false;
    return feld(gesundheit, "pos") == std::to_string(s->x) + "," + std::to_string(s->y);
  };
  // The host simulator's own entry moves come first.
  std::string zuege = gesendet();
  ASSERT_TRUE(bald([&] { return gespielt(zuege, -1, -1); }, 100)) << gesundheit << " after " << zuege << " entry moves";
  const auto stand0 = S::eingabestandAusOrdner();
  ASSERT_TRUE(stand0);
  long x = stand0->x, y = stand0->y;
  const long sx = x < 960 ? 1 : -1, sy = y < 540 ? 1 : -1;
  const auto bewege = [&](long dx, long dy) {
    return "bewege " + std::to_string(dx * sx) + " " + std::to_string(dy * sy) + "\n";
  };

  const long jeHalt = 3072;  // half again the hard bound
  for (int halt = 1; halt <= 3; ++halt) {
    S::halteEinspielenImOrdner(true);
    // The first move goes in while SendInput holds the main thread; the rest
    // arrive behind it.
    std::ofstream(befehle, std::ios::app) << bewege(4, 3);
    const bool wartet = bald([] { return S::einspielenWartetImOrdner(); });
    std::string strom;
    for (long i = 1; i < jeHalt - 1; ++i) strom += i % 2 ? bewege(-4, -3) : bewege(4, 3);
    strom += bewege(-3, -4);  // with the first one: +1, -1 in all
    std::ofstream(befehle, std::ios::app) << strom;
    // Held until the host simulator has sent them all and the client's
    // receive thread (which runs on while the main thread waits) has taken
    // them from its socket; on a busy machine some may be played before.
    const auto bis = std::to_string(std::stol(zuege) + jeHalt);
    bald([&] { return gesendet() == bis; }, 600);
    bald([&] { return udpWartend(ports.udp).value_or(0) == 0; }, 100);
    S::halteEinspielenImOrdner(false);
    ASSERT_TRUE(wartet) << "SendInput was not held: " << c->fehler();
    zuege = bis;
    x += sx, y -= sy;
    EXPECT_TRUE(bald([&] { return gespielt(zuege, x, y); }, 200))
        << gesundheit << " expected " << x << "," << y << " after hold " << halt;
  }
  EXPECT_EQ(feld(gesundheit, "moveDropped"), "0") << gesundheit;
  // How many moves went past the hard bound depends on the machine's pace;
  // it is shown, not judged.
  RecordProperty("moveMerged", feld(gesundheit, "moveMerged"));
  RecordProperty("moveMergedTurn", feld(gesundheit, "moveMergedTurn"));
  const auto log = c->fehler();
  EXPECT_EQ(log.find("edge.transfer "), std::string::npos) << log;
  EXPECT_EQ(log.find("conn.down ", log.rfind("conn.up ")), std::string::npos) << log;
  std::ofstream(befehle, std::ios::app) << "ende\n";
  halten->warte(60s);
}

// 8000 moves a second for 10 s, each batch of them waiting for a 1 ms
// SendInput: the batches follow each other without a gap, and the main
// thread's timers, the heartbeat's among them, must still run on time. The
// host measures the gaps between the client's heartbeats (sent every second
// while it has the focus) and drops the link past the 3 s it announced; a
// gap over that is a timer held up for seconds, far beyond what a busy
// machine adds.
TEST_F(EingabeStau, HeartbeatsKeepTheirDeadlineBehindASteadyStream) {
  std::unique_ptr<TestSupport::Programmlauf> c, halten;
  const std::string befehle = pfad("probe-befehle.txt");
  imFokus("120", c, halten, befehle);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(halten->zeigt("probe.hold ", 30s)) << halten->fehler();
  // The host simulator's entry moves played; the gaps count from here on.
  long x0 = 0, y0 = 0;
  bisGespielt(*c, *halten, befehle, "probe.hold ", x0, y0);
  ASSERT_FALSE(HasFatalFailure());
  std::ofstream(befehle, std::ios::app) << "strom 8000 10\n";
  ASSERT_TRUE(halten->zeigt("probe.stream ", 60s)) << halten->fehler();
  const auto nachStrom = [&] {
    const auto log = halten->fehler();
    return log.substr(log.find("probe.stream "));
  };
  const std::string strom = letzteZeile(nachStrom(), "probe.stream");
  EXPECT_EQ(feld(strom, "result"), "ok") << strom;
  // A heartbeat the stream held up would come after it: the gap still open
  // counts too.
  std::this_thread::sleep_for(2s);
  std::ofstream(befehle, std::ios::app) << "status\n";
  ASSERT_TRUE(bald([&] { return nachStrom().find("\nprobe.health ") != std::string::npos; })) << halten->fehler();
  const auto log = halten->fehler();
  EXPECT_EQ(log.find("host.linkdrop "), std::string::npos) << log.substr(log.find("probe.stream "));
  const std::string gesundheit = letzteZeile(nachStrom(), "probe.health");
  ASSERT_NE(feld(gesundheit, "clientHbGapMs"), "<fehlt>") << gesundheit;  // the session is gone
  EXPECT_LT(std::stoll(feld(gesundheit, "clientHbGapMs")), 3000) << gesundheit;
  // Every move the client received was played or merged: the stream's
  // moves go one point right and left in turn, and the pointer ends where
  // they add up to. (A slow build may send fewer than asked, and lose some
  // to the system's socket buffer: the sum is then not the client's to keep.)
  const auto zaehle = [](const std::string& text, const std::string& name) {
    std::size_t n = 0;
    for (auto at = text.find("\n" + name + " "); at != std::string::npos; at = text.find("\n" + name + " ", at + 1)) ++n;
    return n;
  };
  // Two health lines in a row with the same count of moves received, the
  // cursor where the steering put it.
  std::string stand, vorher;
  std::size_t gelesen = 0;
  const auto ruhig = [&] {
    std::ofstream(pfad("client-befehle.txt"), std::ios::app) << "status\n";
    std::this_thread::sleep_for(300ms);
    const auto log = c->fehler();
    const std::size_t n = zaehle(log, "client.health");
    if (n == std::exchange(gelesen, n)) return false;  // no new line yet
    vorher = std::exchange(stand, letzteZeile(log, "client.health"));
    const auto s = S::eingabestandAusOrdner();
    return s && feld(stand, "udpEvents") == feld(vorher, "udpEvents") &&
           feld(stand, "pos") == std::to_string(s->x) + "," + std::to_string(s->y);
  };
  EXPECT_TRUE(bald(ruhig, 60)) << stand;
  std::ofstream(befehle, std::ios::app) << "status\n";
  ASSERT_TRUE(bald([&] { return zaehle(nachStrom(), "probe.health") == 2; })) << halten->fehler();
  const auto gesendet = std::stoll(feld(strom, "sent"));
  if (feld(stand, "udpEvents") == feld(letzteZeile(nachStrom(), "probe.health"), "moves")) {
    EXPECT_EQ(feld(stand, "pos"), std::to_string(x0 + gesendet % 2) + "," + std::to_string(y0)) << stand;
  }
  RecordProperty("clientHbGapMs", feld(gesundheit, "clientHbGapMs"));
  RecordProperty("sent", feld(strom, "sent"));
  std::ofstream(befehle, std::ios::app) << "ende\n";
  halten->warte(60s);
}

}  // namespace
