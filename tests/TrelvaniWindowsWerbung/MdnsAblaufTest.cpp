#include "TrelvaniWindowsWerbung/Werbung/MdnsAblauf.h"

#include <gtest/gtest.h>

using TrelvaniWindowsWerbung::MdnsAblauf;
using TrelvaniWindowsWerbung::MdnsAntworter;
namespace Mdns = TrelvaniWindowsWerbung::Mdns;
using Art = MdnsAblauf::Art;
using Lage = MdnsAblauf::Lage;
using Meldung = MdnsAblauf::Meldung;

namespace {

MdnsAntworter antworter(std::uint16_t port = 47265) {
  return *MdnsAntworter::erzeuge("Werkbank", "_trelvani._tcp", "pc", port, {{"role", "client"}, {"platform", "windows"}});
}

// A random source that always gives the lower end, or the upper one.
MdnsAblauf::Zufall unten() {
  return [](double von, double) { return von; };
}
MdnsAblauf::Zufall oben() {
  return [](double, double bis) { return bis; };
}

struct Gesendet {
  double zeit;
  Art art;
  bool operator==(const Gesendet&) const = default;
};

// Runs the schedule from `von` to `bis` in steps of 1/64 s (exact in binary,
// like every interval of the schedule), every send succeeding.
struct Treiber {
  MdnsAblauf ablauf;
  std::vector<Gesendet> gesendet;
  std::vector<std::pair<double, Meldung>> meldungen;
  std::vector<Mdns::Nachricht> nachrichten;
  bool ok = true;

  void bis(double von, double ende) {
    for (int i = 0; von + i / 64.0 <= ende; ++i) schritt(von + i / 64.0);
  }
  void schritt(double t) {
    while (auto s = ablauf.faellig(t)) {
      gesendet.push_back({t, s->art});
      nachrichten.push_back(s->nachricht);
      if (auto m = ablauf.erledigt(*s, ok, t)) meldungen.emplace_back(t, *m);
    }
  }
  void empfange(const Mdns::Nachricht& n, double t) {
    if (auto m = ablauf.empfangen(n, t)) meldungen.emplace_back(t, *m);
  }
};

Mdns::Nachricht fremdeAntwort(const MdnsAntworter& a) {
  Mdns::Nachricht n;
  n.antwort = true;
  auto srv = a.srv(120);
  std::get<Mdns::Srv>(srv.daten).port = 1;
  n.antworten.push_back(srv);
  return n;
}

Mdns::Nachricht ptrFrage(const MdnsAntworter& a) {
  Mdns::Nachricht n;
  n.fragen.push_back({a.typName(), Mdns::Typ::ptr, false});
  return n;
}

}  // namespace

TEST(MdnsAblauf, ScheduleWithoutOtherHosts) {
  Treiber t{MdnsAblauf(antworter(), 0.0, unten())};
  t.bis(0.0, 62.0);
  const std::vector<Gesendet> erwartet = {{0.0, Art::probe},          {0.25, Art::probe},         {0.5, Art::probe},
                                         {0.75, Art::ankuendigung}, {1.75, Art::ankuendigung}, {61.75, Art::ankuendigung}};
  EXPECT_EQ(t.gesendet, erwartet);
  ASSERT_EQ(t.meldungen.size(), 1u);
  EXPECT_DOUBLE_EQ(t.meldungen[0].first, 0.75);
  EXPECT_EQ(t.meldungen[0].second, (Meldung{Meldung::Fall::steht, "Werkbank"}));
  EXPECT_EQ(t.ablauf.lage(), Lage::steht());
}

TEST(MdnsAblauf, FirstProbeWaitsUpTo250ms) {
  MdnsAblauf spaet(antworter(), 10.0, oben());
  EXPECT_FALSE(spaet.faellig(10.2));
  EXPECT_DOUBLE_EQ(spaet.wartezeit(10.0), 0.25);
  EXPECT_TRUE(spaet.faellig(10.25));
  MdnsAblauf sofort(antworter(), 10.0, unten());
  EXPECT_DOUBLE_EQ(sofort.wartezeit(10.0), 0.0);
}

TEST(MdnsAblauf, ConflictWhileProbingRenames) {
  Treiber t{MdnsAblauf(antworter(), 0.0, unten())};
  t.bis(0.0, 0.375);
  ASSERT_EQ(t.ablauf.lage(), Lage::probe(2));
  t.empfange(fremdeAntwort(t.ablauf.antworter()), 0.375);
  ASSERT_EQ(t.meldungen.size(), 1u);
  EXPECT_EQ(t.meldungen[0].second, (Meldung{Meldung::Fall::umbenannt, "Werkbank (2)"}));
  EXPECT_EQ(t.ablauf.lage(), Lage::probe(0));
  EXPECT_EQ(t.ablauf.name(), "Werkbank (2)");
  t.bis(0.375, 2.0);
  EXPECT_EQ(t.gesendet[2], (Gesendet{0.375, Art::probe}));  // at once, under the new name
  ASSERT_EQ(t.meldungen.size(), 2u);
  EXPECT_EQ(t.meldungen[1].second, (Meldung{Meldung::Fall::steht, "Werkbank (2)"}));
  EXPECT_EQ(t.meldungen[1].first, 1.125);
  // A second conflict while probing derives the next name from the wish name.
  Treiber u{MdnsAblauf(antworter(), 0.0, unten())};
  u.empfange(fremdeAntwort(u.ablauf.antworter()), 0.0);
  u.empfange(fremdeAntwort(u.ablauf.antworter()), 0.0);
  EXPECT_EQ(u.ablauf.name(), "Werkbank (3)");
}

TEST(MdnsAblauf, ConflictWhileStandingProbesTheSameNameAgain) {
  Treiber t{MdnsAblauf(antworter(), 0.0, unten())};
  t.bis(0.0, 5.0);
  ASSERT_EQ(t.meldungen.size(), 1u);
  t.empfange(fremdeAntwort(t.ablauf.antworter()), 5.0);
  EXPECT_EQ(t.ablauf.lage(), Lage::probe(0));
  t.bis(5.0, 10.0);
  EXPECT_EQ(t.ablauf.name(), "Werkbank");
  EXPECT_EQ(t.meldungen.size(), 1u);  // no rename, no second report
  EXPECT_EQ(t.ablauf.lage(), Lage::steht());
  EXPECT_EQ(t.ablauf.streitfaelle(), 1);
}

TEST(MdnsAblauf, ManyConflictsSlowProbingDown) {
  // Each conflict renames; the next one is against the new name.
  auto streit = [](MdnsAblauf& x, double t) { x.empfangen(fremdeAntwort(x.antworter()), t); };
  MdnsAblauf a(antworter(), 0.0, unten());
  for (int i = 0; i < 14; ++i) streit(a, i * 0.1);
  EXPECT_NEAR(a.wartezeit(1.3), 0.0, 1e-9);
  streit(a, 1.4);  // the fifteenth within ten seconds
  EXPECT_EQ(a.streitfaelle(), 15);
  EXPECT_NEAR(a.wartezeit(1.4), 5.0, 1e-9);
  // Eleven seconds after the first, only the conflicts of the last ten count.
  MdnsAblauf b(antworter(), 0.0, unten());
  streit(b, 0.0);
  for (int i = 0; i < 13; ++i) streit(b, 5.0 + i * 0.1);
  streit(b, 11.0);  // 15 in all, 14 within the window
  EXPECT_NEAR(b.wartezeit(11.0), 0.0, 1e-9);
}

TEST(MdnsAblauf, TieBreakAndFailedSends) {
  Treiber t{MdnsAblauf(antworter(), 0.0, unten())};
  t.bis(0.0, 0.375);
  t.empfange(antworter(9000).probe(), 0.375);  // we win
  EXPECT_EQ(t.ablauf.lage(), Lage::probe(2));
  t.empfange(antworter(50000).probe(), 0.375);  // we lose
  EXPECT_EQ(t.ablauf.lage(), Lage::probe(0));
  EXPECT_EQ(t.ablauf.zurueckgestanden(), 1);
  EXPECT_EQ(t.ablauf.wartezeit(0.375), 1.0);

  Treiber f{MdnsAblauf(antworter(), 0.0, unten())};
  f.ok = false;
  f.schritt(0.0);
  EXPECT_EQ(f.ablauf.lage(), Lage::probe(0));
  EXPECT_DOUBLE_EQ(f.ablauf.wartezeit(0.0), 1.0);
}

TEST(MdnsAblauf, NoAnswersWhileProbing) {
  MdnsAblauf a(antworter(), 0.0, unten());
  EXPECT_FALSE(a.empfangen(ptrFrage(a.antworter()), 0.0));
  EXPECT_FALSE(a.ausstehend());
}

TEST(MdnsAblauf, AnswersAreRateLimited) {
  Treiber t{MdnsAblauf(antworter(), 0.0, unten())};
  t.ablauf.verzug = [] { return 0.05; };
  t.bis(0.0, 2.0);  // last announcement at 1.75
  // An ordinary query 0.5 s after the last multicast of the PTR record.
  t.empfange(ptrFrage(t.ablauf.antworter()), 2.25);
  EXPECT_FALSE(t.ablauf.ausstehend());
  EXPECT_EQ(t.ablauf.gedrosselt(), 1);
  // One second after it, the answer goes out, 50 ms later.
  t.empfange(ptrFrage(t.ablauf.antworter()), 2.75);
  ASSERT_TRUE(t.ablauf.ausstehend());
  EXPECT_NEAR(t.ablauf.ausstehend()->faellig, 2.80, 1e-9);
  t.bis(2.75, 2.8125);
  EXPECT_EQ(t.gesendet.back(), (Gesendet{2.8125, Art::antwort}));
  // A probe from another host 0.3125 s after the last SRV multicast is answered.
  t.empfange(antworter(9000).probe(), 3.125);
  ASSERT_TRUE(t.ablauf.ausstehend());
  EXPECT_EQ(t.ablauf.ausstehend()->faellig, 3.125);  // SRV and TXT only: at once
  EXPECT_EQ(t.ablauf.wartezeit(3.125), 0.0);
}

TEST(MdnsAblauf, PendingAnswersMerge) {
  struct Fall {
    const char* was;
    bool ersteGeteilt;
    bool zweiteGeteilt;
    double faellig;
    bool geteilt;
  };
  // First query at 10.0, second at 10.01; a shared answer waits 0.1 s.
  const std::vector<Fall> faelle = {
      {"shared, shared", true, true, 10.1, true},
      {"shared, not", true, false, 10.1, true},
      {"not, shared", false, true, 10.11, true},
      {"not, not", false, false, 10.0, false},
  };
  for (const auto& f : faelle) {
    MdnsAblauf a(antworter(), 0.0, unten());
    a.verzug = [] { return 0.1; };
    for (double t = 0.0; t < 2.0; t += 0.01) {
      while (auto s = a.faellig(t)) a.erledigt(*s, true, t);
    }
    const auto& ant = a.antworter();
    auto frage = [&](bool geteilt) {
      Mdns::Nachricht n;
      if (geteilt) {
        n.fragen.push_back({ant.typName(), Mdns::Typ::ptr, false});
      } else {
        n.fragen.push_back({ant.instanzName(), Mdns::Typ::srv, false});
      }
      return n;
    };
    a.empfangen(frage(f.ersteGeteilt), 10.0);
    a.empfangen(frage(f.zweiteGeteilt), 10.01);
    ASSERT_TRUE(a.ausstehend()) << f.was;
    EXPECT_NEAR(a.ausstehend()->faellig, f.faellig, 1e-9) << f.was;
    EXPECT_EQ(a.ausstehend()->geteilt, f.geteilt) << f.was;
    // The SRV record is once in the answers, never again as additional.
    const auto s = a.faellig(11.0);
    ASSERT_TRUE(s) << f.was;
    for (const auto& z : s->nachricht.zusatz) {
      EXPECT_EQ(std::count(s->nachricht.antworten.begin(), s->nachricht.antworten.end(), z), 0) << f.was;
    }
  }
}

TEST(MdnsAblauf, SharedAnswerDelayComesFromTheRandomSource) {
  for (auto [zufall, verzug] : {std::pair{unten(), 0.02}, std::pair{oben(), 0.12}}) {
    Treiber t{MdnsAblauf(antworter(), 0.0, zufall)};
    t.bis(0.0, 3.0);
    t.empfange(ptrFrage(t.ablauf.antworter()), 5.0);
    ASSERT_TRUE(t.ablauf.ausstehend());
    EXPECT_NEAR(t.ablauf.ausstehend()->faellig, 5.0 + verzug, 1e-9);
  }
}

TEST(MdnsAblauf, GoodbyeOnlyAfterTheNameWasAnnounced) {
  Treiber t{MdnsAblauf(antworter(), 0.0, unten())};
  t.bis(0.0, 0.6);
  EXPECT_FALSE(t.ablauf.abschied());
  t.bis(0.6, 0.8);
  ASSERT_TRUE(t.ablauf.abschied());
  EXPECT_EQ(*t.ablauf.abschied(), t.ablauf.antworter().abschied());
}
