/*
 * Drives an advertising state machine that opens no socket and starts no timer: each call returns
 * the list of actions the caller is to carry out, such as starting or ending the responder,
 * waiting, logging or passing on names. A run begins with beginne; after that come start failures,
 * responder reports, address readings, pauses and renewals, until ende closes it for good. The
 * tests play the caller, feed in these events and compare the actions together with their order. A
 * retry is tied to a mark that has to be handed back, so that an outdated one can be recognised.
 */
#include "TrelvaniWindowsWerbung/Werbung/Werbelauf.h"

#include <Win32.h>
#include <gtest/gtest.h>

using TrelvaniWindowsWerbung::Werbelauf;
using A = Werbelauf::Aktionen;
using S = Werbelauf::Schritt;

namespace {

Werbelauf lauf() { return Werbelauf("Werkbank", "_trelvani-mess._tcp", 47265); }

// The event names and the other actions' kinds, in order.
std::vector<std::string> kurz(const A& aktionen) {
  std::vector<std::string> k;
  for (const auto& a : aktionen) {
    if (auto* p = std::get_if<Werbelauf::Protokoll>(&a)) {
      k.push_back(p->name + (p->felder.count("result") ? ":" + p->felder.at("result") : ""));
    } else if (std::holds_alternative<Werbelauf::Starte>(a)) {
      k.push_back("starte");
    } else if (std::holds_alternative<Werbelauf::WiederholeIn>(a)) {
      k.push_back("wiederhole");
    } else if (std::holds_alternative<Werbelauf::Namen>(a)) {
      k.push_back("namen");
    } else {
      k.push_back("beende");
    }
  }
  return k;
}

// The reference points into the list passed in, so the list has to be kept in a variable while it
// is used. A wrong index or another kind of action throws and fails the test.
const Werbelauf::Protokoll& ereignis(const A& a, std::size_t i) { return std::get<Werbelauf::Protokoll>(a.at(i)); }

}  // namespace

TEST(Werbelauf, BeginWithAndWithoutAddresses) {
  auto l = lauf();
  // Empty strings do not count as addresses, so this equals a begin without any.
  const auto leer = l.beginne({"", ""});
  EXPECT_EQ(kurz(leer), std::vector<std::string>{"disco.noaddr"});
  EXPECT_EQ(ereignis(leer, 0).felder.at("advertised"), "0");
  // A second begin is ignored, even though it now brings an address; later changes have to come
  // through adressenGelesen or erneuere.
  EXPECT_TRUE(l.beginne({"10.0.0.1"}).empty());

  auto m = lauf();
  // The set is sorted and freed of duplicates before it reaches the responder, which makes later
  // comparisons independent of the reading order.
  EXPECT_EQ(m.beginne({"10.0.0.2", "10.0.0.1", "10.0.0.2"}), (A{Werbelauf::Starte{{"10.0.0.1", "10.0.0.2"}}}));
}

TEST(Werbelauf, RetriesWaitAlongTheStages) {
  auto l = lauf();
  l.beginne({"10.0.0.1"});
  std::vector<double> waits;
  // Eight rounds go past the six stages 2, 3, 5, 10, 15 and 30, so the last two show that the wait
  // stays at 30. The failure is logged with attempt i, and the retry that follows it with i + 1.
  for (int i = 0; i < 8; ++i) {
    const auto a = l.gestartet(WSAEADDRINUSE, "bind");
    ASSERT_EQ(kurz(a), (std::vector<std::string>{"disco.advertise:failed", "wiederhole"})) << i;
    EXPECT_EQ(ereignis(a, 0).felder.at("attempt"), std::to_string(i));
    EXPECT_EQ(ereignis(a, 0).felder.at("step"), "bind");
    const auto w = std::get<Werbelauf::WiederholeIn>(a[1]);
    waits.push_back(w.sekunden);
    const auto r = l.wiederhole(w.marke);
    ASSERT_EQ(kurz(r), (std::vector<std::string>{"disco.readvertise", "starte"}));
    EXPECT_EQ(ereignis(r, 0).felder.at("attempt"), std::to_string(i + 1));
  }
  EXPECT_EQ(waits, (std::vector<double>{2, 3, 5, 10, 15, 30, 30, 30}));
  // A success resets the stages.
  l.meldung(S::steht, "Werkbank", 0);
  // The failure after a success counts as number 1 instead of going on from the 8 attempts above.
  l.meldung(S::fehler, "Werkbank", WSAENETDOWN);
  EXPECT_EQ(l.versuch(), 1);
}

TEST(Werbelauf, StandingReportsAndRenames) {
  auto l = lauf();
  l.beginne({"10.0.0.1"});
  // The standing name differs from the wished one in case alone. That counts as "ok" and not as
  // renamed, so no name is registered, and the own names are the wish name and its ".local" form.
  const auto ok = l.meldung(S::steht, "WERKBANK", 0);
  ASSERT_EQ(kurz(ok), std::vector<std::string>{"disco.advertise:ok"});
  EXPECT_EQ(ereignis(ok, 0).felder,
            (Werbelauf::Felder{{"result", "ok"}, {"name", "WERKBANK"}, {"want", "Werkbank"}, {"type", "_trelvani-mess._tcp"},
                               {"role", "client"}, {"port", "47265"}, {"addrs", "10.0.0.1"}, {"ownNames", "2"},
                               {"via", "own-mdns"}}));
  EXPECT_FALSE(l.registriert());

  // A real rename adds the third own name and also produces a names action, so that the receiver
  // learns under which name the service stands.
  const auto um = l.meldung(S::steht, "Werkbank (2)", 0);
  EXPECT_EQ(kurz(um), (std::vector<std::string>{"disco.advertise:renamed", "namen"}));
  EXPECT_EQ(l.registriert(), "Werkbank (2)");
  EXPECT_EQ(ereignis(um, 0).felder.at("ownNames"), "3");
  EXPECT_EQ(std::get<Werbelauf::Namen>(um[1]),
            (Werbelauf::Namen{{"Werkbank", "Werkbank.local", "Werkbank (2)"}, std::string("Werkbank (2)")}));
  // An unchanged repeat is silent; otherwise each further report would log the same state again.
  EXPECT_TRUE(l.meldung(S::steht, "Werkbank (2)", 0).empty());

  // After a rename the same standing name is reported again.
  EXPECT_EQ(kurz(l.meldung(S::umbenannt, "Werkbank (3)", 0)), std::vector<std::string>{"namen"});
  EXPECT_EQ(kurz(l.meldung(S::steht, "Werkbank (2)", 0)), (std::vector<std::string>{"disco.advertise:renamed", "namen"}));
}

TEST(Werbelauf, AddressChanges) {
  auto l = lauf();
  l.beginne({"10.0.0.1", "10.0.0.2"});
  l.meldung(S::steht, "Werkbank (2)", 0);
  // The same two addresses in another order and with a duplicate are no change, so the responder
  // keeps running.
  EXPECT_TRUE(l.adressenGelesen({"10.0.0.2", "10.0.0.1", "10.0.0.1"}).empty());
  const auto neu = l.adressenGelesen({"10.0.0.3"});
  // The old responder is ended before the new one starts, and the registered name "Werkbank (2)"
  // is withdrawn in between, since it no longer stands.
  EXPECT_EQ(kurz(neu), (std::vector<std::string>{"beende", "namen", "disco.readvertise", "starte"}));
  EXPECT_EQ(ereignis(neu, 2).felder.at("was"), "10.0.0.1,10.0.0.2");
  const auto weg = l.adressenGelesen({});
  // No names action this time: the restarted responder has not reported a name yet, so there is
  // nothing to withdraw.
  EXPECT_EQ(kurz(weg), (std::vector<std::string>{"beende", "disco.noaddr"}));

  // While paused only the set is kept; renewing reports it as "was".
  auto p = lauf();
  p.beginne({"10.0.0.1"});
  EXPECT_EQ(kurz(p.pausiere("sleep")), (std::vector<std::string>{"beende", "disco.advertise:paused"}));
  EXPECT_TRUE(p.adressenGelesen({"10.0.0.9"}).empty());
  const auto wach = p.erneuere("wake", {"10.0.0.9"});
  // The pause has already ended the responder, so there is no "beende" here, unlike in the renewal
  // below, where one is running.
  EXPECT_EQ(kurz(wach), (std::vector<std::string>{"disco.readvertise", "starte"}));
  EXPECT_EQ(ereignis(wach, 0).felder.at("was"), "10.0.0.9");
  // Renewing with the same set still restarts.
  EXPECT_EQ(kurz(p.erneuere("link", {"10.0.0.9"})), (std::vector<std::string>{"beende", "disco.readvertise", "starte"}));
}

TEST(Werbelauf, StaleRetriesAndLateReports) {
  auto l = lauf();
  l.beginne({"10.0.0.1"});
  const auto a = l.gestartet(WSAEADDRINUSE, "bind");
  const int alt = std::get<Werbelauf::WiederholeIn>(a[1]).marke;
  // The address change starts a responder at once and outdates the planned retry. If the old mark
  // were still accepted, a second start would follow.
  l.adressenGelesen({"10.0.0.2"});
  EXPECT_TRUE(l.wiederhole(alt).empty());
  l.pausiere("sleep");
  EXPECT_TRUE(l.meldung(S::steht, "Werkbank", 0).empty());  // no responder is meant to run
  // A start failure that arrives during the pause plans no retry either, as that would break the
  // pause.
  EXPECT_TRUE(l.gestartet(5, "x").empty());
}

TEST(Werbelauf, End) {
  auto vorher = lauf();
  // Ending before the begin yields no actions but is final: a later begin has no effect.
  EXPECT_TRUE(vorher.ende().empty());
  EXPECT_TRUE(vorher.beendet());
  EXPECT_TRUE(vorher.beginne({"10.0.0.1"}).empty());

  auto l = lauf();
  l.beginne({"10.0.0.1"});
  l.meldung(S::steht, "Werkbank", 0);
  const auto e = l.ende();
  EXPECT_EQ(kurz(e), (std::vector<std::string>{"beende", "disco.advertise:stopped"}));
  // "1" tells that the service had stood during this run; the run without addresses above reports
  // "0".
  EXPECT_EQ(ereignis(e, 1).felder.at("advertised"), "1");
  EXPECT_TRUE(l.erneuere("wake", {"10.0.0.1"}).empty());
}

TEST(Werbelauf, SocketLossIsRetried) {
  auto l = lauf();
  l.beginne({"10.0.0.1"});
  l.meldung(S::steht, "Werkbank (2)", 0);
  const auto f = l.meldung(S::fehler, "Werkbank (2)", WSAENETDOWN);
  // The registered name is withdrawn before the retry is planned. Had the service stood under its
  // wish name, there would be no name to withdraw.
  EXPECT_EQ(kurz(f), (std::vector<std::string>{"beende", "disco.lost", "namen", "wiederhole"}));
  // 10050 is the numeric value of WSAENETDOWN; the log carries the number, not the name.
  EXPECT_EQ(ereignis(f, 1).felder, (Werbelauf::Felder{{"why", "socket"}, {"err", "10050"}, {"type", "_trelvani-mess._tcp"}}));
}
