// The built client in the injecting input mode on the stand-in, against the
// built host simulator, while the test driver locks the session, switches
// the input desktop or puts an elevated window in front: injection stops,
// held input is released, the focus goes back to the host, and nothing the
// host sends afterwards reaches the simulated input; after the shield the
// host's grants work again.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "SystemLauf.h"
#include "TestSupport/Programmlauf.h"
#include "Win32Ersatz/Steuerung.h"

namespace {

using TestSupport::Programmlauf;
using namespace std::chrono_literals;
namespace S = Win32Ersatz::Steuerung;

std::size_t anzahl(const std::string& text, const std::string& muster) {
  std::size_t n = 0;
  for (auto i = text.find(muster); i != std::string::npos; i = text.find(muster, i + 1)) ++n;
  return n;
}

bool bisAnzahl(const Programmlauf& p, const std::string& muster, std::size_t n, std::chrono::seconds frist = 20s) {
  const auto ende = std::chrono::steady_clock::now() + frist;
  while (std::chrono::steady_clock::now() < ende) {
    if (anzahl(p.fehler(), muster) >= n) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class Desktopschutz : public SystemLauf {
 protected:
  void SetUp() override { S::legeMaschineFest({{0, 0, 1920, 1080, 96, true}}, "00000409", true); }

  std::unique_ptr<Programmlauf> client() { return SystemLauf::client({"--zeigerbeleg"}); }
  void host(const std::string& befehl) { std::ofstream(befehle(), std::ios::app) << befehl << "\n"; }
  std::string befehle() const { return pfad("probe-befehle.txt"); }
  // Whether every record from `ab` on only lets a key or button go (owed
  // releases may still be settled); host input would press or move.
  bool nurLoslassen(std::size_t ab) const {
    const auto stand = S::eingabestandAusOrdner();
    if (!stand) return false;
    constexpr unsigned long knopfLos = 0x4 | 0x10 | 0x40 | 0x100;  // MOUSEEVENTF_*UP
    for (std::size_t i = ab; i < stand->saetze.size(); ++i) {
      const auto& e = stand->saetze[i];
      const bool los = e.art == 1 ? (e.flags & 0x2) != 0 : (e.flags & ~knopfLos) == 0 && e.flags != 0;
      if (!los) {
        ADD_FAILURE() << "art=" << e.art << " vk=" << e.vk << " scan=" << e.scan << " flags=" << e.flags;
        return false;
      }
    }
    return true;
  }
  std::size_t saetze() const {
    const auto stand = S::eingabestandAusOrdner();
    return stand ? stand->saetze.size() : 0;
  }

};

struct Schirm {
  std::string wort;
  std::function<void()> an;
  std::function<void()> aus;
  bool loesenGelingt;  // SendInput still works when the shield begins
};

TEST_F(Desktopschutz, JederSchirmHaeltDieEingabeZurueckUndGibtDenFokusAb) {
  auto c = client();
  gekoppelt(*c);
  auto halten = probe({"--halten=240", "--befehle=" + befehle()});
  ASSERT_TRUE(halten->zeigt("conn.up ", 30s)) << halten->fehler();
  ASSERT_TRUE(c->zeigt("desk.watch session=1 state=up")) << c->fehler();

  // The lock notice comes before the desktop switch, so the held input can
  // still be released; a desktop switch makes SendInput fail at once, and
  // the releases are owed until the shield ends.
  const std::vector<Schirm> schirme{
      {"locked", [] { S::sperreSitzung(false); }, [] { S::entsperreSitzung(); }, true},
      {"secure-desktop", [] { S::setzeEingabedesktop("Winlogon"); }, [] { S::setzeEingabedesktop("Default"); }, false},
      {"unreadable", [] { S::eingabedesktopUnlesbar(true); }, [] { S::eingabedesktopUnlesbar(false); }, false},
      {"screensaver", [] { S::setzeEingabedesktop("Screen-saver"); }, [] { S::setzeEingabedesktop("Default"); }, false},
      {"other-desktop", [] { S::setzeEingabedesktop("Anderer"); }, [] { S::setzeEingabedesktop("Default"); }, false},
  };
  std::size_t fokusse = 0, abgaben = 0;
  for (const auto& schirm : schirme) {
    SCOPED_TRACE(schirm.wort);
    const auto log = [&](const std::string& muster) { return anzahl(c->fehler(), muster); };
    // A focus round in which the host holds keys and a button down.
    host("fokus");
    ASSERT_TRUE(bisAnzahl(*halten, "focus.acquired ", ++fokusse)) << halten->fehler();
    ASSERT_TRUE(bisAnzahl(*halten, "probe.hold buttons=1", fokusse)) << halten->fehler();
    for (int i = 0; i < 100; ++i) {
      const auto stand = S::eingabestandAusOrdner();
      if (stand && !stand->unten.empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(S::eingabestandAusOrdner()->unten.empty());

    const auto losgelassen = log("desk.release at=shield kept=1 ok=1");
    const auto zurueck = log("desk.release at=return ok=1 open=0");
    const auto aus = log("desk.shield state=off why=-");
    schirm.an();
    ASSERT_TRUE(c->zeigt("desk.shield state=on why=" + schirm.wort)) << c->fehler();
    ASSERT_TRUE(c->zeigt("desk.yield result=sent why=" + schirm.wort)) << c->fehler();
    ASSERT_TRUE(bisAnzahl(*halten, "focus.release.rx ", ++abgaben)) << halten->fehler();
    if (schirm.loesenGelingt) {
      EXPECT_EQ(log("desk.release at=shield kept=1 ok=1"), losgelassen + 1) << c->fehler();
      EXPECT_TRUE(S::eingabestandAusOrdner()->unten.empty());
    }

    // Nothing the host sends now reaches the input, not even after a new grant.
    const auto vorher = saetze();
    host("fokus-ruhig");
    ASSERT_TRUE(c->zeigt("desk.focus state=deferred why=shielded")) << c->fehler();
    host("taste 0");
    host("klick");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(nurLoslassen(vorher));

    if (schirm.wort == "locked") S::setzeEingabedesktop("Winlogon");
    schirm.aus();
    ASSERT_TRUE(bisAnzahl(*c, "desk.shield state=off why=-", aus + 1)) << c->fehler();
    if (!schirm.loesenGelingt) {
      EXPECT_EQ(log("desk.release at=return ok=1 open=0"), zurueck + 1) << c->fehler();
    }
    // Whatever stayed owed is settled once the desktop takes input again.
    for (int i = 0; i < 200 && !S::eingabestandAusOrdner()->unten.empty(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(S::eingabestandAusOrdner()->unten.empty());
    host("zurueck");
  }

  // After the shield the host's grants work again.
  const auto vorher = saetze();
  host("fokus-ruhig");
  ASSERT_TRUE(bisAnzahl(*halten, "focus.acquired ", ++fokusse)) << halten->fehler();
  host("taste 0");
  for (int i = 0; i < 500 && saetze() == vorher; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_GT(saetze(), vorher);

  // An elevated window in front only shows the hint; input goes on.
  const auto hoch = S::registriereFenster("Verwaltung", {}, 1);
  S::setzeProzessrechte(1, 0x3000);
  S::setzeVordergrundfenster(hoch);
  ASSERT_TRUE(c->zeigt("desk.notice state=show why=elevated-window")) << c->fehler();
  const auto davor = saetze();
  host("taste 0");
  for (int i = 0; i < 500 && saetze() == davor; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_GT(saetze(), davor);
  EXPECT_EQ(anzahl(c->fehler(), "why=elevated-window"), 1u) << c->fehler();

  host("ende");
  halten->warte(60s);

  // The pointer proof sits in front of the bolt; at the end the watch stops
  // and the pointer goes back to where the first grant found it.
  EXPECT_GE(anzahl(c->fehler(), "cursor.proof at=grant"), fokusse) << c->fehler();
  std::ofstream(pfad("client-befehle.txt"), std::ios::app) << "ende\n";
  EXPECT_EQ(c->warte(), 0) << c->fehler();
  EXPECT_NE(c->fehler().find("cursor.proof after="), std::string::npos) << c->fehler();
  const auto unten = TestSupport::letzteZeile(c->fehler(), "desk.watch");
  EXPECT_EQ(TestSupport::feld(unten, "state"), "down") << unten;
  EXPECT_NE(TestSupport::feld(unten, "dropped"), "") << unten;
}

}  // namespace
