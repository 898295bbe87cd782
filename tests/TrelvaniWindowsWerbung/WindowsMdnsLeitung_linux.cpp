// A responder on the loopback interface, seen by a listening one and hit by
// hostile datagrams.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Win32.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "TrelvaniDraht/Warten.h"
#include "TrelvaniWindowsWerbung/Werbung/WindowsMdns.h"

using TrelvaniWindowsWerbung::MdnsAblauf;
using TrelvaniWindowsWerbung::MdnsAntworter;
using TrelvaniWindowsWerbung::WindowsMdns;
namespace Mdns = TrelvaniWindowsWerbung::Mdns;

namespace {

// Test processes run side by side on one loopback: every test uses names of its own.
std::string einzig(const std::string& was) {
  // The number is drawn once per process, so equal words give equal names within a run, while pid
  // and number keep parallel processes apart. Both Ohr objects of the first test therefore share a
  // name, which a listen-only responder never announces.
  static const auto zahl = std::random_device{}();
  return was + "-" + std::to_string(::getpid()) + "-" + std::to_string(zahl % 100000);
}

MdnsAntworter antworter(const std::string& name) {
  // Only the instance name differs between the responders built here. A question for the service
  // type therefore fits those of parallel processes too, while one for the instance name fits a
  // single responder.
  return *MdnsAntworter::erzeuge(name, "_trelvani-mess._tcp", "prueflinux", 47265,
                                 {{"role", "client"}, {"platform", "windows"}});
}

// Collects what a listen-only responder receives.
struct Ohr {
  // Guards empfangen, which the packet callback may extend while the test thread polls hat().
  std::mutex m;
  std::vector<Mdns::Nachricht> empfangen;
  std::shared_ptr<WindowsMdns> mdns;

  // Only prepares the responder; the test calls starte() itself and can still set beiMeldung
  // before that. A message given here goes to einmalSenden, which is how the first test puts its
  // question on the wire.
  explicit Ohr(std::optional<Mdns::Nachricht> senden = std::nullopt) {
    mdns = WindowsMdns::erzeuge(antworter(einzig("ohr")), {"127.0.0.1"}, true);
    mdns->einmalSenden = std::move(senden);
    mdns->beiPaket = [this](const std::string& richtung, const std::string&, const std::optional<Mdns::Nachricht>& n,
                            std::size_t) {
      // Keeps received packets that come with a decoded message; sent ones, and those without a
      // message, are dropped.
      if (richtung != "rx" || !n) return;
      std::lock_guard<std::mutex> l(m);
      empfangen.push_back(*n);
    };
  }
  // The packet callback holds this and writes to empfangen under m, so the responder is stopped
  // before those members go. After a test that has called beende() itself, this is a second call.
  ~Ohr() { mdns->beende(); }
  // Searches everything heard since the start, so a message that came before the polling began
  // still counts. The predicate runs with m held and must not call hat() again.
  bool hat(const std::function<bool(const Mdns::Nachricht&)>& passt) {
    std::lock_guard<std::mutex> l(m);
    return std::any_of(empfangen.begin(), empfangen.end(), passt);
  }
};

// fn() captures this, so the tests call beende() on the responder while this object is still in
// scope. kopie() takes a snapshot under the lock, so reading it does not clash with messages still
// arriving.
struct Meldungen {
  std::mutex m;
  std::vector<WindowsMdns::Meldung> liste;
  std::function<void(const WindowsMdns::Meldung&)> fn() {
    return [this](const WindowsMdns::Meldung& x) {
      std::lock_guard<std::mutex> l(m);
      liste.push_back(x);
    };
  }
  std::vector<WindowsMdns::Meldung> kopie() {
    std::lock_guard<std::mutex> l(m);
    return liste;
  }
};

// One record of the answer section has to match in type, name and TTL together. The TTL separates
// the two uses: the first test looks for the PTR record with 120 as the announcement and for the
// SRV record with 0 as the goodbye.
bool traegt(const Mdns::Nachricht& n, const Mdns::Name& name, std::uint16_t typ, std::uint32_t ttl) {
  return std::any_of(n.antworten.begin(), n.antworten.end(), [&](const Mdns::Eintrag& e) {
    return e.typ == typ && Mdns::gleich(e.name, name) && e.ttl == ttl;
  });
}

// Sends raw bytes to the group over loopback with the given IP TTL.
void schiesse(const Mdns::Bytes& bytes, int ttl = 255) {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  // A failed ASSERT leaves only this helper, not the calling test, which then runs on into its own
  // checks.
  ASSERT_GE(s, 0);
  in_addr lo{};
  // Picks loopback as the outgoing interface; without it the system would choose one by its
  // routes, and the responders have joined the group on 127.0.0.1.
  lo.s_addr = htonl(INADDR_LOOPBACK);
  ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
  ::setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  sockaddr_in ziel{};
  ziel.sin_family = AF_INET;
  // Port 5353 and the group below are those of multicast DNS. The socket is not bound, so the
  // system picks its source port.
  ziel.sin_port = htons(5353);
  ::inet_pton(AF_INET, "224.0.0.251", &ziel.sin_addr);
  ::sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&ziel), sizeof ziel);
  ::close(s);
}

}  // namespace

TEST(WindowsMdnsLeitung, ProbesAnnouncesAnswersAndSaysGoodbye) {
  const auto vorlage = antworter(einzig("Werkbank"));
  Ohr ohr;
  // The listener starts first so that it does not miss the announcements of the responder under
  // test.
  ASSERT_EQ(ohr.mdns->starte(), 0);

  auto mdns = WindowsMdns::erzeuge(vorlage, {"127.0.0.1", "kein.name", "127.0.0.1"}, false);
  Meldungen meldungen;
  mdns->beiMeldung = meldungen.fn();
  ASSERT_EQ(mdns->starte(), 0);
  EXPECT_EQ(mdns->starte(), WindowsMdns::laeuftSchon);
  // The repeated address is joined and listed once. The unusable one is listed with its error
  // code, yet starte() returned 0 because one join worked.
  EXPECT_EQ(mdns->aufbau().beitritt,
            (std::vector<WindowsMdns::Beitritt>{{"127.0.0.1", 0}, {"kein.name", 87}}));
  ASSERT_TRUE(TestSupport::bisWahr([&] { return !meldungen.kopie().empty(); }));
  EXPECT_EQ(meldungen.kopie()[0], (WindowsMdns::Meldung{WindowsMdns::Schritt::steht, vorlage.instanz, 0}));
  ASSERT_TRUE(TestSupport::bisWahr([&] { return ohr.hat([&](const Mdns::Nachricht& n) { return traegt(n, vorlage.typName(), Mdns::Typ::ptr, 120); }); }));

  // A query for the service type is answered (once the announcements are a
  // second old: records are multicast at most once a second).
  ASSERT_TRUE(TestSupport::bisWahr([&] { return mdns->zaehler().ankuendigungen >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  Mdns::Nachricht frage;
  frage.fragen.push_back({vorlage.typName(), Mdns::Typ::ptr, false});
  Ohr fragend(frage);
  // Read before the asking responder starts, so an answer sent at once still shows as an increase.
  const auto antwortenVorher = mdns->zaehler().antworten;
  ASSERT_EQ(fragend.mdns->starte(), 0);
  EXPECT_TRUE(TestSupport::bisWahr([&] { return mdns->zaehler().antworten > antwortenVorher; }));

  EXPECT_TRUE(mdns->beende());
  EXPECT_FALSE(mdns->laeuft());
  const auto z = mdns->zaehler();
  // The number of probes is fixed, whereas announcements and questions only have a lower bound:
  // timing and other processes on the loopback can add to them.
  EXPECT_EQ(z.proben, 3);
  EXPECT_GE(z.ankuendigungen, 2);
  EXPECT_EQ(z.abschiede, 1);
  EXPECT_GE(z.rxFragen, 1);
  EXPECT_EQ(z.txFehler, 0);
  const auto alle = meldungen.kopie();
  EXPECT_EQ(alle.back().schritt, WindowsMdns::Schritt::ende);
  // The goodbye reaches the listener on its own time, so this polls even though beende() has
  // already returned.
  EXPECT_TRUE(TestSupport::bisWahr([&] { return ohr.hat([&](const Mdns::Nachricht& n) { return traegt(n, vorlage.instanzName(), Mdns::Typ::srv, 0); }); }));
}

TEST(WindowsMdnsLeitung, SetUpFailuresAndListenOnly) {
  auto ohne = WindowsMdns::erzeuge(antworter(einzig("x")), {"kein.name", "300.1.1.1"}, false);
  // No address can be joined here, since 300 does not fit an octet either. The start fails as a
  // whole, aufbau() names the step, and beende() still returns true for a responder that never
  // ran.
  EXPECT_EQ(ohne->starte(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ohne->aufbau().schritt, "beitritt");
  EXPECT_FALSE(ohne->laeuft());
  EXPECT_TRUE(ohne->beende());

  // Listen-only: counts what it hears, never stands, never says goodbye.
  Ohr ohr;
  Meldungen meldungen;
  ohr.mdns->beiMeldung = meldungen.fn();
  ASSERT_EQ(ohr.mdns->starte(), 0);
  Mdns::Nachricht frage;
  frage.fragen.push_back({{"x", "local"}, Mdns::Typ::a, false});
  schiesse(Mdns::kodiert(frage));
  // Asks for more than zero, not exactly one, because questions from parallel test processes can
  // arrive as well.
  EXPECT_TRUE(TestSupport::bisWahr([&] { return ohr.mdns->zaehler().rxFragen > 0; }));
  EXPECT_TRUE(ohr.mdns->beende());
  const auto z = ohr.mdns->zaehler();
  EXPECT_EQ(z.proben + z.ankuendigungen + z.abschiede, 0);
  // The whole list is compared: the end is the single message, with no steht before it.
  EXPECT_EQ(meldungen.kopie(), (std::vector<WindowsMdns::Meldung>{{WindowsMdns::Schritt::ende, ohr.mdns->name(), 0}}));
}

TEST(WindowsMdnsLeitung, HostileDatagramsAreRefusedAndCounted) {
  const auto vorlage = antworter(einzig("Bollwerk"));
  auto mdns = WindowsMdns::erzeuge(vorlage, {"127.0.0.1"}, false);
  Meldungen meldungen;
  mdns->beiMeldung = meldungen.fn();
  ASSERT_EQ(mdns->starte(), 0);
  ASSERT_TRUE(TestSupport::bisWahr([&] { return !meldungen.kopie().empty(); }));

  auto kopf = [](std::uint16_t flags, std::uint16_t qd, std::uint16_t an) {
    Mdns::Bytes b;
    // The six 16-bit words of a DNS header: id, flags, then the counts of questions, answers,
    // authority and additional records. They take 12 bytes, so whatever mit() appends starts at
    // offset 12.
    for (std::uint16_t v : {std::uint16_t{0}, flags, qd, an, std::uint16_t{0}, std::uint16_t{0}}) Mdns::schreibe16(v, b);
    return b;
  };
  auto mit = [&](std::uint16_t flags, std::uint16_t qd, std::uint16_t an, std::initializer_list<int> rest) {
    auto b = kopf(flags, qd, an);
    for (int v : rest) b.push_back(static_cast<std::uint8_t>(v));
    return b;
  };
  Mdns::Bytes zuLang = kopf(0, 1, 0);
  for (int i = 0; i < 5; ++i) {
    // 63 is the longest label DNS allows, so each label is valid by itself. Five of them with
    // their length bytes make 320 bytes, and only the total breaks the limit of 255.
    zuLang.push_back(63);
    zuLang.insert(zuLang.end(), 63, 'a');
  }
  zuLang.insert(zuLang.end(), {0, 0, 1, 0, 1});
  Mdns::Nachricht gut;
  // A valid question that this responder can answer. Sent with TTL 1 it can only be refused for
  // its TTL, and the end of the test sends it again with 255.
  gut.fragen.push_back({vorlage.instanzName(), Mdns::Typ::srv, false});

  using Feld = std::int64_t WindowsMdns::Zaehler::*;
  struct Fall {
    const char* was;
    Mdns::Bytes bytes;
    int ttl;
    // A pointer to member, so each row names the counter that its datagram has to raise.
    Feld zaehler;
  };
  // In the loop, the pointer at offset 12 leads to 14 and the one there back to 12. The forward
  // pointer aims at 20 in a message of 18 bytes. The RDATA row declares 0xFFFF bytes and brings
  // one, and the lying header promises 40 questions and 40 answers with nothing behind it.
  const std::vector<Fall> faelle = {
      {"compression loop", mit(0, 1, 0, {0xC0, 14, 0xC0, 12, 0, 1, 0, 1}), 255, &WindowsMdns::Zaehler::rxUnlesbar},
      {"pointer forward", mit(0, 1, 0, {0xC0, 20, 0, 1, 0, 1}), 255, &WindowsMdns::Zaehler::rxUnlesbar},
      {"name over 255 bytes", zuLang, 255, &WindowsMdns::Zaehler::rxUnlesbar},
      {"RDATA past the end", mit(0x8400, 0, 1, {0, 0, 1, 0, 1, 0, 0, 0, 9, 0xFF, 0xFF, 1}), 255,
       &WindowsMdns::Zaehler::rxUnlesbar},
      {"counts that lie", kopf(0x8400, 40, 40), 255, &WindowsMdns::Zaehler::rxUnlesbar},
      {"routed (TTL 1)", Mdns::kodiert(gut), 1, &WindowsMdns::Zaehler::rxNichtLokal},
      {"opcode 2", mit(0x1000, 0, 0, {}), 255, &WindowsMdns::Zaehler::rxKopf},
      {"response code 5", mit(0x8405, 0, 0, {}), 255, &WindowsMdns::Zaehler::rxKopf},
      {"class CH", mit(0, 1, 0, {1, 'x', 0, 0, 1, 0, 3}), 255, &WindowsMdns::Zaehler::rxKlasse},
      {"longer than any message", Mdns::Bytes(9000, 0), 255, &WindowsMdns::Zaehler::rxAbgeschnitten},
  };
  for (const auto& f : faelle) {
    // Each row compares with its own earlier reading, because several rows raise the same counter
    // and foreign traffic may do so too.
    const auto vorher = mdns->zaehler().*(f.zaehler);
    schiesse(f.bytes, f.ttl);
    EXPECT_TRUE(TestSupport::bisWahr([&] { return mdns->zaehler().*(f.zaehler) > vorher; })) << f.was;
    EXPECT_TRUE(mdns->laeuft()) << f.was;
  }
  // Still standing and answering (a second after the last announcement).
  const auto antwortenVorher = mdns->zaehler().antworten;
  ASSERT_TRUE(TestSupport::bisWahr([&] { return mdns->zaehler().ankuendigungen >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  schiesse(Mdns::kodiert(gut));
  EXPECT_TRUE(TestSupport::bisWahr([&] { return mdns->zaehler().antworten > antwortenVorher; }));
  EXPECT_TRUE(mdns->beende());
  EXPECT_EQ(mdns->zaehler().abschiede, 1);
}
