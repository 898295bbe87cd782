/*
 * Feeds the transport rules literal inputs and compares the answers exactly. Times and sleep
 * totals are passed in as plain numbers, so no test here waits or reads a real clock. The address,
 * back-off and wake-up rules are plain functions checked from tables. The sleep window, the
 * suspicion, the run of errors and the sleep clock keep state between calls, so in their tests
 * each expectation depends on the calls above it.
 */
#include <gtest/gtest.h>

#include <limits>

#include <Win32.h>

#include "TrelvaniLeitung/Transport/Aufwachregel.h"
#include "TrelvaniLeitung/Transport/Lauscherregel.h"
#include "TrelvaniLeitung/Transport/Schlaffenster.h"
#include "TrelvaniLeitung/Transport/Schlafuhr.h"
#include "TrelvaniLeitung/Transport/Wegregel.h"

using namespace TrelvaniLeitung;

TEST(Aufwachregel, Table) {
  const double unendlich = std::numeric_limits<double>::infinity();
  struct Fall {
    double geschlafen;
    std::optional<double> verbindung;
    Aufwachregel::Urteil urteil;
  };
  // The limit for a connection value is inclusive: 2.9 gives neither flag, 3.0 gives both. Without
  // a connection, 5 sets only the second flag. An infinite value on either side yields neither
  // flag.
  for (const auto& f : {Fall{0.5, std::nullopt, {false, false}}, Fall{5, std::nullopt, {false, true}},
                        Fall{5, 2.9, {false, false}}, Fall{5, 3.0, {true, true}}, Fall{unendlich, 10, {false, false}},
                        Fall{5, unendlich, {false, false}}}) {
    EXPECT_EQ(Aufwachregel::urteile(f.geschlafen, f.verbindung), f.urteil) << f.geschlafen;
  }
}

TEST(Schlaffenster, ClosesOnceAndOpensAfterTenSeconds) {
  Schlaffenster fenster;
  EXPECT_TRUE(fenster.nimmtAn());
  EXPECT_TRUE(fenster.schlafBeginnt(100));
  // A second start while the window is shut is refused and must not move zuSeit. The ten seconds
  // therefore run from 100: 109.9 is still too early, 110 opens.
  EXPECT_FALSE(fenster.schlafBeginnt(105));
  EXPECT_EQ(fenster.zuSeit, 100);
  EXPECT_FALSE(fenster.takt(109.9));
  EXPECT_TRUE(fenster.takt(110));
  EXPECT_TRUE(fenster.nimmtAn());
  // takt has already opened the window, so waking has nothing left to do. After the start at 200
  // no takt comes in between, and waking itself opens it.
  EXPECT_FALSE(fenster.aufgewacht());
  fenster.schlafBeginnt(200);
  EXPECT_TRUE(fenster.aufgewacht());
}

TEST(Wegregel, NormalisesAddresses) {
  // Blanks, brackets, port, zone and the ::ffff: prefix go, and letters become lower case. A
  // no-break space and a tab are trimmed, a newline is kept. The literal with \xA0 is split
  // because the hex escape would otherwise swallow the digits of 10.
  const std::vector<std::pair<std::string, std::string>> faelle{
      {"  [FE80::1%12]:47265 ", "fe80::1"}, {"192.168.1.5:47265", "192.168.1.5"}, {"::ffff:10.0.0.2", "10.0.0.2"},
      {"fe80::1%eth0", "fe80::1"},         {"\xC2\xA0" "10.0.0.1\t", "10.0.0.1"}, {"10.0.0.1\n", "10.0.0.1\n"},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(Wegregel::adresse(ein), aus) << ein;
  EXPECT_TRUE(Wegregel::istLoopback("127.0.0.5"));
  EXPECT_TRUE(Wegregel::istLoopback("localhost"));
  EXPECT_FALSE(Wegregel::istLoopback("10.0.0.1"));
}

TEST(Wegregel, ConnectionGone) {
  // The second entry carries a zone and still matches [fe80::1]:1, so list entries are normalised
  // like the address asked about.
  const std::vector<std::string> liste{"192.168.1.5", "fe80::1%12"};
  EXPECT_FALSE(Wegregel::verbindungTot("192.168.1.5", true, liste));
  EXPECT_FALSE(Wegregel::verbindungTot("[fe80::1]:1", true, liste));
  EXPECT_TRUE(Wegregel::verbindungTot("192.168.1.9", true, liste));
  EXPECT_FALSE(Wegregel::verbindungTot("192.168.1.9", false, liste));
  // An empty list proves nothing, so no connection is declared gone on it. Loopback, text that is
  // no address and a missing address are likewise never reported.
  EXPECT_FALSE(Wegregel::verbindungTot("192.168.1.9", true, {}));
  EXPECT_FALSE(Wegregel::verbindungTot("127.0.0.1", true, liste));
  EXPECT_FALSE(Wegregel::verbindungTot("?", true, liste));
  EXPECT_FALSE(Wegregel::verbindungTot(std::nullopt, true, liste));
  EXPECT_TRUE(Wegregel::steht("::ffff:192.168.1.5", liste));
  EXPECT_FALSE(Wegregel::steht(std::nullopt, liste));
}

TEST(Wegregel, SuspicionNeedsTwoReadings) {
  using V = Wegregel::Verdacht;
  V verdacht;
  // The suspicion must last three seconds from the first reading: at 12.0 one second is left. At
  // 12.96 only 0.04 is missing, which already counts as done, so a timer firing slightly early
  // needs no further round.
  EXPECT_EQ(verdacht.gelesen(true, 10.0), V::Aktion(V::PruefeIn{3.0}));
  EXPECT_EQ(verdacht.gelesen(true, 12.0), V::Aktion(V::PruefeIn{1.0}));
  EXPECT_EQ(verdacht.gelesen(true, 12.96), V::Aktion(V::Verwirf{}));
  EXPECT_FALSE(verdacht.seit);

  V unterbrochen;
  unterbrochen.gelesen(true, 10.0);
  // One good reading clears the suspicion, so the bad one at 12.0 waits the full three seconds
  // again instead of the two left from 10.0.
  EXPECT_EQ(unterbrochen.gelesen(false, 11.0), V::Aktion(V::Nichts{}));
  EXPECT_EQ(unterbrochen.gelesen(true, 12.0), V::Aktion(V::PruefeIn{3.0}));
  EXPECT_EQ(unterbrochen.gelesen(true, 11.0), V::Aktion(V::PruefeIn{3.0}));  // time went back: start again
}

TEST(Lauscherregel, BackOffAndGivingUp) {
  // Attempts of zero or less wait nothing, and from the fifth on the delay stays at 30.
  const std::vector<std::pair<int, double>> abstaende{{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 10}, {5, 30}, {100, 30}};
  for (const auto& [versuch, sekunden] : abstaende) EXPECT_EQ(Lauscherregel::abstand(versuch), sekunden) << versuch;
  // The list names the codes that forbid closing; a code outside it allows it.
  EXPECT_FALSE(Lauscherregel::darfSchliessen(WSAENOTSOCK, {WSAEBADF, WSAENOTSOCK}));
  EXPECT_TRUE(Lauscherregel::darfSchliessen(WSAEINVAL, {WSAEBADF, WSAENOTSOCK}));

  Lauscherregel::Fehlerfolge folge;
  std::vector<bool> ergebnisse;
  // Only the fifth equal code in a row gives up. The change from 1 to 2 restarts the count,
  // otherwise the fifth call would already return true.
  for (int code : {1, 1, 2, 2, 2, 2, 2}) ergebnisse.push_back(folge.fehler(code));
  EXPECT_EQ(ergebnisse, (std::vector<bool>{false, false, false, false, false, false, true}));
  folge.angenommen();
  EXPECT_EQ(folge, Lauscherregel::Fehlerfolge{});
}

TEST(Schlafuhr, Reports) {
  using M = Schlafuhr::Meldung;
  Schlafuhr uhr(0);
  EXPECT_FALSE(uhr.probe(0.4));
  EXPECT_FALSE(uhr.probe(0.9));
  // The 1.2 is measured from the start at 0, not from the probe at 0.9: small steps that were not
  // reported add up until they are large enough.
  EXPECT_EQ(uhr.probe(1.2), (M{1.2, false, Schlafuhr::Quelle::uhr}));
  EXPECT_FALSE(uhr.probe(0.5));  // the total went back
  EXPECT_EQ(uhr.summe, 0.5);
  uhr.schlafAngekuendigt();
  // An announced sleep is reported even when the total grew by only 0.5, but then with length 0.
  // The announcement is used up by it, so the next call reports nothing.
  EXPECT_EQ(uhr.aufgewacht(1.0), (M{0, true, Schlafuhr::Quelle::system}));
  EXPECT_FALSE(uhr.aufgewacht(1.0));
  uhr.schlafAngekuendigt();
  // 4.0 is 4.5 less 0.5: the wake at 1.0 left the base where the backward step had put it.
  EXPECT_EQ(uhr.aufgewacht(4.5), (M{4.0, true, Schlafuhr::Quelle::system}));
  EXPECT_EQ(Schlafuhr::quelle("clock"), Schlafuhr::Quelle::uhr);
  EXPECT_EQ(Schlafuhr::rawValue(Schlafuhr::Quelle::system), "system");
  EXPECT_FALSE(Schlafuhr::quelle("Clock"));
}
