/*
 * Checks the messages an mDNS responder builds and its verdicts on messages it receives. A factory
 * validates the values and yields a responder or nothing; from that object come announcement,
 * goodbye and probe, the answers to queries, and the decision whether a foreign record or a
 * simultaneous probe disputes the name. Most tests are tables that build messages from the
 * responder's own records and change one detail, so that each row isolates one rule. The last two
 * tests cover the static rules for follow-up names and service types.
 */
#include "TrelvaniWindowsWerbung/Werbung/MdnsAntworter.h"

#include <gtest/gtest.h>

#include "TrelvaniWindowsWerbung/Werbung/WerbungRegel.h"

using TrelvaniWindowsWerbung::MdnsAntworter;
namespace Mdns = TrelvaniWindowsWerbung::Mdns;

namespace {

const std::vector<MdnsAntworter::Paar> kTxt = {{"role", "client"}, {"platform", "windows"}};

// Dereferences the factory's result unchecked, so arguments must be ones it accepts.
MdnsAntworter antworter(const std::string& instanz = "Werkbank", std::uint16_t port = 47265) {
  return *MdnsAntworter::erzeuge(instanz, "_trelvani._tcp", "pc.example.org", port, kTxt);
}

// In a query the answer section carries the answers the asker already knows.
Mdns::Nachricht frage(std::vector<Mdns::Frage> fragen, std::vector<Mdns::Eintrag> bekannt = {}) {
  Mdns::Nachricht n;
  n.fragen = std::move(fragen);
  n.antworten = std::move(bekannt);
  return n;
}

Mdns::Nachricht antwort(std::vector<Mdns::Eintrag> eintraege) {
  Mdns::Nachricht n;
  n.antwort = true;
  n.antworten = std::move(eintraege);
  return n;
}

}  // namespace

TEST(MdnsAntworter, RefusesUnusableValues) {
  struct Fall {
    const char* was;
    std::string instanz, typ, rechner;
    std::uint16_t port;
    std::vector<MdnsAntworter::Paar> txt;
    bool gueltig;
  };
  // The pair limits count the equals sign: "k=" plus 253 bytes is 255, the most a TXT string's
  // length byte can express, and 254 bytes is one too many. A host of dots leaves no label, and a
  // DNS label holds at most 63 bytes.
  const std::vector<Fall> faelle = {
      {"usable", "W", "_trelvani._tcp", "pc", 1, kTxt, true},
      {"port 0", "W", "_trelvani._tcp", "pc", 0, kTxt, false},
      {"second label", "W", "_trelvani._sctp", "pc", 1, kTxt, false},
      {"only spaces", "   ", "_trelvani._tcp", "pc", 1, kTxt, false},
      {"key with =", "W", "_trelvani._tcp", "pc", 1, {{"a=b", "c"}}, false},
      {"pair of 256", "W", "_trelvani._tcp", "pc", 1, {{"k", std::string(254, 'v')}}, false},
      {"pair of 255", "W", "_trelvani._tcp", "pc", 1, {{"k", std::string(253, 'v')}}, true},
      {"host of dots", "W", "_trelvani._tcp", "...", 1, kTxt, false},
      {"host label 64", "W", "_trelvani._tcp", std::string(64, 'h'), 1, kTxt, false},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(MdnsAntworter::erzeuge(f.instanz, f.typ, f.rechner, f.port, f.txt).has_value(), f.gueltig) << f.was;
  }
}

TEST(MdnsAntworter, FixedMessages) {
  const auto a = antworter("Werk.bank");
  // The host name is cut at its first dot, as names here live under "local".
  EXPECT_EQ(a.rechner, "pc");
  // The dot in the instance name stays inside one label; splitting there would name a different
  // service.
  const Mdns::Name instanz{"Werk.bank", "_trelvani", "_tcp", "local"};
  EXPECT_EQ(a.instanzName(), instanz);

  const auto an = a.ankuendigung();
  EXPECT_TRUE(an.antwort && an.massgeblich);
  ASSERT_EQ(an.antworten.size(), 4u);
  // The PTR has no flush bit because other hosts share that name; SRV and TXT belong to this
  // instance alone and set it.
  EXPECT_EQ(an.antworten[0], (Mdns::Eintrag{{"_trelvani", "_tcp", "local"}, Mdns::Typ::ptr, false, 120, Mdns::Ptr{instanz}}));
  EXPECT_EQ(an.antworten[1], (Mdns::Eintrag{instanz, Mdns::Typ::srv, true, 120, Mdns::Srv{0, 0, 47265, {"pc", "local"}}}));
  EXPECT_EQ(an.antworten[2].typ, Mdns::Typ::txt);
  EXPECT_TRUE(an.antworten[2].flush);
  EXPECT_EQ(an.antworten[3], (Mdns::Eintrag{MdnsAntworter::dienstliste(), Mdns::Typ::ptr, false, 120,
                                            Mdns::Ptr{{"_trelvani", "_tcp", "local"}}}));

  const auto ab = a.abschied();
  // One record fewer than the announcement; TTL 0 tells listeners to drop them.
  ASSERT_EQ(ab.antworten.size(), 3u);
  for (const auto& e : ab.antworten) EXPECT_EQ(e.ttl, 0u);

  const auto p = a.probe();
  ASSERT_EQ(p.fragen.size(), 1u);
  EXPECT_EQ(p.fragen[0], (Mdns::Frage{instanz, Mdns::Typ::any, false}));
  ASSERT_EQ(p.behoerde.size(), 2u);
  // Probed records are still just proposed, so they must not flush other hosts' caches.
  EXPECT_FALSE(p.behoerde[0].flush || p.behoerde[1].flush);
  EXPECT_FALSE(p.antwort);
}

TEST(MdnsAntworter, AnswersByTheTable) {
  const auto a = antworter();
  const auto typ = a.typName();
  const auto inst = a.instanzName();
  struct Fall {
    const char* was;
    Mdns::Nachricht frage;
    std::optional<std::vector<Mdns::Eintrag>> antworten;
    std::vector<Mdns::Eintrag> zusatz;
    bool geteilt;
  };
  // Changes just the TTL, to test known answers: at 60, half of 120, the answer is suppressed, at
  // 59 it is sent again.
  auto ptrMit = [&](std::uint32_t ttl) {
    auto e = a.ptr(120);
    e.ttl = ttl;
    return e;
  };
  // SRV and TXT ride along as additional records for a PTR question, but not when an earlier
  // question already put them among the answers. The last column is true where a PTR record is
  // among the answers.
  const std::vector<Fall> faelle = {
      {"PTR of the type", frage({{typ, Mdns::Typ::ptr}}), std::vector{a.ptr(120)}, {a.srv(120), a.txtEintrag(120)}, true},
      {"known with TTL 60", frage({{typ, Mdns::Typ::ptr}}, {ptrMit(60)}), std::nullopt, {}, false},
      {"known with TTL 59", frage({{typ, Mdns::Typ::ptr}}, {ptrMit(59)}), std::vector{a.ptr(120)},
       {a.srv(120), a.txtEintrag(120)}, true},
      {"ANY instance then PTR", frage({{inst, Mdns::Typ::any}, {typ, Mdns::Typ::ptr}}),
       std::vector{a.srv(120), a.txtEintrag(120), a.ptr(120)}, {}, true},
      {"instance, type A", frage({{inst, Mdns::Typ::a}}), std::nullopt, {}, false},
      {"host name", frage({{a.rechnerName(), Mdns::Typ::any}}), std::nullopt, {}, false},
      {"enumeration", frage({{MdnsAntworter::dienstliste(), Mdns::Typ::ptr}}), std::vector{a.liste(120)}, {}, true},
      {"upper-case type", frage({{{"_TRELVANI", "_TCP", "LOCAL"}, Mdns::Typ::ptr}}), std::vector{a.ptr(120)},
       {a.srv(120), a.txtEintrag(120)}, true},
      {"a response", antwort({}), std::nullopt, {}, false},
  };
  for (auto f : faelle) {
    // Gives the response a question that would be answered in a query, so that the response flag
    // is what blocks it. The loop copies each row to allow this change.
    if (f.was == std::string("a response")) f.frage.fragen = {{typ, Mdns::Typ::ptr}};
    const auto r = a.antwort(f.frage);
    // Stops here on a mismatch, because the optionals are dereferenced below.
    ASSERT_EQ(r.has_value(), f.antworten.has_value()) << f.was;
    if (!r) continue;
    EXPECT_EQ(r->nachricht.antworten, *f.antworten) << f.was;
    EXPECT_EQ(r->nachricht.zusatz, f.zusatz) << f.was;
    EXPECT_EQ(r->geteilt, f.geteilt) << f.was;
    EXPECT_TRUE(r->nachricht.antwort && r->nachricht.massgeblich) << f.was;
  }
}

TEST(MdnsAntworter, ConflictsByTheTable) {
  const auto a = antworter();
  auto srvMit = [&](std::uint16_t port, std::uint32_t ttl) {
    auto e = a.srv(120);
    std::get<Mdns::Srv>(e.daten).port = port;
    e.ttl = ttl;
    return e;
  };
  auto txtMit = [&](std::string s) {
    auto e = a.txtEintrag(120);
    e.daten = Mdns::Txt{{Mdns::Bytes(s.begin(), s.end())}};
    return e;
  };
  // DNS names compare without regard to case, so this record must count as our own data and not as
  // a conflict.
  auto gross = a.srv(120);
  gross.name[0] = "WERKBANK";
  std::get<Mdns::Srv>(gross.daten).ziel = {"PC", "LOCAL"};
  struct Fall {
    const char* was;
    Mdns::Nachricht nachricht;
    bool streit;
  };
  // The same foreign SRV record is a conflict among the additional records but not in the
  // authority section, where probes carry their proposals.
  Mdns::Nachricht imZusatz = antwort({});
  imZusatz.zusatz = {srvMit(1, 120)};
  Mdns::Nachricht inBehoerde = antwort({});
  inBehoerde.behoerde = {srvMit(1, 120)};
  // A TTL of 0 withdraws a record, so a goodbye with another port disputes nothing; queries are
  // passed over too.
  const std::vector<Fall> faelle = {
      {"other port", antwort({srvMit(9000, 120)}), true},
      {"goodbye with other port", antwort({srvMit(9000, 0)}), false},
      {"same TXT", antwort({a.txtEintrag(120)}), false},
      {"other TXT", antwort({txtMit("role=host")}), true},
      {"own announcement", a.ankuendigung(), false},
      {"same data in other case", antwort({gross}), false},
      {"in the additional section", imZusatz, true},
      {"only in authority", inBehoerde, false},
      {"a query", frage({}, {srvMit(9000, 120)}), false},
  };
  for (const auto& f : faelle) EXPECT_EQ(a.streit(f.nachricht), f.streit) << f.was;
}

TEST(MdnsAntworter, SimultaneousProbeTieBreak) {
  const auto wir = antworter("Werkbank", 47265);
  struct Fall {
    const char* was;
    Mdns::Nachricht probe;
    MdnsAntworter::Probenvergleich urteil;
  };
  // Data is compared byte by byte and the greater wins: 47265 is B8A1 in hex, above 9000 (2328)
  // and below 50000 (C350).
  auto probeVon = [](std::uint16_t port) { return antworter("Werkbank", port).probe(); };
  auto nurTxt = wir.probe();
  nurTxt.behoerde.erase(nurTxt.behoerde.begin());  // TXT sorts first: theirs is a proper prefix of ours
  // Port 9000 would lose to ours, so the verdict of no dispute can come just from the different
  // name.
  auto fremd = antworter("Andere", 9000).probe();
  const std::vector<Fall> faelle = {
      {"their port 9000", probeVon(9000), MdnsAntworter::Probenvergleich::gewonnen},
      {"their port 50000", probeVon(50000), MdnsAntworter::Probenvergleich::verloren},
      {"own probe back", wir.probe(), MdnsAntworter::Probenvergleich::keinStreit},
      {"their list shorter", nurTxt, MdnsAntworter::Probenvergleich::gewonnen},
      {"other name", fremd, MdnsAntworter::Probenvergleich::keinStreit},
      {"a response", wir.ankuendigung(), MdnsAntworter::Probenvergleich::keinStreit},
  };
  for (const auto& f : faelle) EXPECT_EQ(wir.probenvergleich(f.probe), f.urteil) << f.was;
}

TEST(MdnsAntworter, NextNameAfterAConflict) {
  struct Fall {
    std::string name;
    int versuch;
    std::string erwartet;
  };
  const std::string lang63(63, 'w');
  const std::string mitLeer = std::string(57, 'w') + " abcde";  // 63 bytes, a blank at 57
  // Attempt 1 still yields (2), as the unnumbered name counts as the first. The suffix " (10)"
  // takes 5 of 63 bytes and leaves 58; where that cut ends on a blank, the blank goes too. In the
  // last row 59 bytes remain: 56, the two-byte letter and one "a". Its literal is split because
  // the hex escape would otherwise swallow the following "abcde".
  const std::vector<Fall> faelle = {
      {"Werkbank", 1, "Werkbank (2)"},
      {"Werkbank", 3, "Werkbank (3)"},
      {lang63, 10, std::string(58, 'w') + " (10)"},
      {mitLeer, 10, std::string(57, 'w') + " (10)"},
      {"  ", 2, "(2)"},
      {std::string(56, 'w') + "\xC3\xA4" "abcde", 2, std::string(56, 'w') + "\xC3\xA4" "a (2)"},
  };
  for (const auto& f : faelle) {
    const auto n = MdnsAntworter::naechsterName(f.name, f.versuch);
    EXPECT_EQ(n, f.erwartet) << f.name << " " << f.versuch;
    // The result must again fit into one DNS label.
    EXPECT_LE(n.size(), 63u);
  }
}

TEST(MdnsAntworter, RealTypes) {
  // Case is ignored, and the suffix "-awdl" is accepted where "-mess" is not.
  EXPECT_TRUE(MdnsAntworter::istEchterTyp("_Trelvani._TCP"));
  EXPECT_TRUE(MdnsAntworter::istEchterTyp("_trelvani-awdl._tcp"));
  EXPECT_FALSE(MdnsAntworter::istEchterTyp("_trelvani-mess._tcp"));
}
