#include "TrelvaniWindowsNetz/Prozess/Vorraum.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/Warten.h"

namespace {

namespace P = TrelvaniDraht::Plattform;
namespace Steckdose = TrelvaniDraht::Steckdose;
using TrelvaniWindowsNetz::Vorraum;
using Bytes = std::vector<unsigned char>;

// A listener on a free loopback port; each call of verbinde gives the peer's
// end and the accepted end of one connection.
struct Paare {
  P::Handle lauscher = Steckdose::lausche(0);
  std::vector<int> gegenseiten;
  ~Paare() {
    for (const int fd : gegenseiten) ::close(fd);
    P::schliesse(lauscher);
  }
  P::Angenommen verbinde(const Bytes& erst = {}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Steckdose::eigenerPort(lauscher));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (!erst.empty()) {
      EXPECT_EQ(::send(fd, erst.data(), erst.size(), 0), static_cast<ssize_t>(erst.size()));
    }
    gegenseiten.push_back(fd);
    auto angenommen = P::nimmAn(lauscher);
    P::nichtBlockierend(angenommen.fd);
    return angenommen;
  }
};

Bytes satz(std::size_t laenge, std::size_t da) {
  Bytes b = {0x16, 0x03, 0x01, static_cast<unsigned char>(laenge >> 8), static_cast<unsigned char>(laenge & 0xff)};
  b.resize(5 + da, 0x01);
  return b;
}

// Whether the peer's end sees the connection closed within two seconds.
bool zuGemacht(int fd) {
  timeval frist{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
  char byte;
  return ::recv(fd, &byte, 1, 0) == 0;
}

struct Bericht {
  std::vector<std::string> weiter;  // handed on: the first byte as a tag
  std::vector<std::string> zu;      // closed by the room: the reason
};

}  // namespace

TEST(Vorraum, TellsWhatHasArrivedOfTheFirstRecord) {
  using S = Vorraum::Stand;
  struct Fall {
    const char* was;
    Bytes bytes;
    bool schliessen;
    S stand;
  };
  const std::vector<Fall> faelle = {
      {"nothing yet", {}, false, S::nichts},
      {"part of the header", {0x16, 0x03}, false, S::teil},
      {"a header announcing 512 bytes and 64 of them", satz(512, 64), false, S::teil},
      {"a whole record", satz(300, 300), false, S::ganz},
      {"a whole record and more", satz(40, 60), false, S::ganz},
      {"no TLS at all", {'G', 'E', 'T', ' ', '/'}, false, S::ganz},
      {"a length no record may have", satz(0xffff, 10), false, S::ganz},
      {"closed before sending", {}, true, S::zu},
  };
  Paare paare;
  for (const auto& f : faelle) {
    const auto a = paare.verbinde(f.bytes);
    if (f.schliessen) ::shutdown(paare.gegenseiten.back(), SHUT_WR);
    S stand = Vorraum::stand(a.fd);
    for (int i = 0; i < 200 && stand != f.stand; ++i) {  // the bytes cross loopback
      ::usleep(5000);
      stand = Vorraum::stand(a.fd);
    }
    EXPECT_EQ(stand, f.stand) << f.was;
    P::schliesse(a.fd);
  }
}

// Once the header is seen, later looks count the bytes against the size it
// gave; the rest of the record completes it.
TEST(Vorraum, LaterLooksCountTheBytesAgainstTheHeadersSize) {
  Paare paare;
  const auto a = paare.verbinde(satz(512, 64));
  std::size_t groesse = 0;
  auto stand = Vorraum::stand(a.fd, groesse);
  for (int i = 0; i < 200 && groesse == 0; ++i) {  // the bytes cross loopback
    ::usleep(5000);
    stand = Vorraum::stand(a.fd, groesse);
  }
  EXPECT_EQ(stand, Vorraum::Stand::teil);
  EXPECT_EQ(groesse, 517u);
  const Bytes rest(448, 0x01);
  ASSERT_EQ(::send(paare.gegenseiten.back(), rest.data(), rest.size(), 0), 448);
  for (int i = 0; i < 200 && stand != Vorraum::Stand::ganz; ++i) {
    ::usleep(5000);
    stand = Vorraum::stand(a.fd, groesse);
  }
  EXPECT_EQ(stand, Vorraum::Stand::ganz);
  P::schliesse(a.fd);
}

// Two places: a whole record goes on at once, a silent newcomer in a full
// room pushes out the one that waited longest, a record completed while
// waiting goes on, and a silent connection is closed at its deadline.
TEST(Vorraum, HandsOnWholeRecordsAndClosesTheStaleAndTheLate) {
  TestSupport::Gemeldet<Bericht> bericht;
  Paare paare;
  std::vector<P::Handle> weitergereicht;
  auto raum = Vorraum::erzeuge(
      TrelvaniLeitung::Vorraumregel(2, 8, 1.0),
      [&](const P::Angenommen& a, const std::string&) {
        bericht.melde([&](Bericht& b) {
          weitergereicht.push_back(a.fd);
          b.weiter.push_back(std::to_string(weitergereicht.size()));
        });
      },
      [&](const P::Angenommen&, const std::string& quelle, const char* warum) {
        EXPECT_EQ(quelle, "127.0.0.1");
        bericht.melde([&](Bericht& b) { b.zu.push_back(warum); });
      });
  ASSERT_TRUE(raum);

  EXPECT_TRUE(raum->nimmAuf(paare.verbinde(satz(100, 100)), "127.0.0.1"));  // on at once
  EXPECT_EQ(bericht.kopie().weiter.size(), 1u);
  EXPECT_EQ(raum->wartend(), 0);

  EXPECT_TRUE(raum->nimmAuf(paare.verbinde(), "127.0.0.1"));  // #1, silent
  const int erste = paare.gegenseiten.back();
  EXPECT_TRUE(raum->nimmAuf(paare.verbinde(satz(100, 10)), "127.0.0.1"));  // #2, half a record
  const int zweite = paare.gegenseiten.back();
  EXPECT_TRUE(raum->nimmAuf(paare.verbinde(), "127.0.0.1"));  // #3 pushes #1 out
  EXPECT_EQ(raum->wartend(), 2);
  EXPECT_TRUE(zuGemacht(erste));

  const Bytes rest(90, 0x01);
  ASSERT_EQ(::send(zweite, rest.data(), rest.size(), 0), 90);  // #2's record is whole now
  ASSERT_TRUE(bericht.warte([](const Bericht& b) { return b.weiter.size() == 2; }));
  // #3 said nothing within its second.
  ASSERT_TRUE(bericht.warte([](const Bericht& b) { return b.zu.size() == 2; }));
  EXPECT_TRUE(zuGemacht(paare.gegenseiten.back()));
  EXPECT_EQ(bericht.kopie().zu, (std::vector<std::string>{"handshakes-stale", "handshakes-late"}));
  EXPECT_EQ(raum->wartend(), 0);
  raum->stoppe();
  for (const auto fd : weitergereicht) P::schliesse(fd);
}

// Every device of a home shares one IPv6 /64: a neighbour whose silent
// connections hold the network's share cannot keep a newcomer of the same
// /64 out. The newcomer's arrival makes the neighbour's oldest give way, and
// its first record, once whole, goes on.
TEST(Vorraum, ANewcomerFromANeighboursFullSlash64GetsInAndGoesOn) {
  TestSupport::Gemeldet<Bericht> bericht;
  Paare paare;
  std::vector<P::Handle> weitergereicht;
  std::vector<std::string> zuVon;
  auto raum = Vorraum::erzeuge(
      TrelvaniLeitung::Vorraumregel(16, 2, 30.0),
      [&](const P::Angenommen& a, const std::string& quelle) {
        bericht.melde([&](Bericht& b) {
          weitergereicht.push_back(a.fd);
          b.weiter.push_back(quelle);
        });
      },
      [&](const P::Angenommen&, const std::string& quelle, const char* warum) {
        bericht.melde([&](Bericht& b) {
          zuVon.push_back(quelle);
          b.zu.push_back(warum);
        });
      });
  ASSERT_TRUE(raum);
  struct Ankunft {
    const char* quelle;
    std::size_t da;  // bytes of a 100-byte record sent at once
  };
  std::vector<int> gegenseiten;
  for (const auto& a : std::vector<Ankunft>{{"2001:db8:aa:1::66", 0},
                                            {"2001:db8:aa:1::67", 10},
                                            {"2001:db8:aa:2::1", 0},  // another /64
                                            {"2001:db8:aa:1:5c3e:91ff:fe12:3456", 10}}) {
    EXPECT_TRUE(raum->nimmAuf(paare.verbinde(a.da ? satz(100, a.da) : Bytes{}), a.quelle)) << a.quelle;
    gegenseiten.push_back(paare.gegenseiten.back());
  }
  EXPECT_EQ(raum->wartend(), 3);
  EXPECT_TRUE(zuGemacht(gegenseiten[0]));
  const Bytes rest(90, 0x01);
  ASSERT_EQ(::send(gegenseiten[3], rest.data(), rest.size(), 0), 90);
  ASSERT_TRUE(bericht.warte([](const Bericht& b) { return b.weiter.size() == 1; }));
  const auto b = bericht.kopie();
  EXPECT_EQ(b.weiter, std::vector<std::string>{"2001:db8:aa:1:5c3e:91ff:fe12:3456"});
  EXPECT_EQ(b.zu, std::vector<std::string>{"waiting-busy-source"});
  EXPECT_EQ(zuVon, std::vector<std::string>{"2001:db8:aa:1::66"});
  EXPECT_EQ(raum->wartend(), 2);
  raum->stoppe();
  for (const auto fd : weitergereicht) P::schliesse(fd);
}
