#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <Win32.h>

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniDraht/Netz/Wecker.h"
#include "Warten.h"

using namespace TrelvaniDraht;
using Trelvani::Crypto::Bytes;

namespace {

sockaddr_storage adresse(const char* text, std::uint16_t port) {
  sockaddr_storage ss{};
  if (std::strchr(text, ':')) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(ss);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &v6.sin6_addr);
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(ss);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    inet_pton(AF_INET, text, &v4.sin_addr);
  }
  return ss;
}

}  // namespace

TEST(Plattform, ErrorTextsAndCodeSets) {
  EXPECT_EQ(Plattform::fehlertext(0), "Winsock 0");
  EXPECT_EQ(Plattform::fehlertext(WSAECONNRESET), "Winsock 10054");
  const NetzFehler ohne("socket", 0);
  EXPECT_EQ(ohne.description, "socket");
  EXPECT_EQ(ohne.code, 0);
  const NetzFehler mit("socket", WSAEAFNOSUPPORT);
  EXPECT_EQ(std::string(mit.what()), "socket: Winsock 10047");
  EXPECT_EQ(mit.code, WSAEAFNOSUPPORT);

  EXPECT_TRUE(Plattform::lauscherTot().count(WSAEINVAL));
  EXPECT_FALSE(Plattform::handleUngueltig().count(WSAEINVAL));
  EXPECT_TRUE(Plattform::steckdoseTot().count(WSAEINTR));
  EXPECT_TRUE(Plattform::steckdoseTot().count(WSAESHUTDOWN));

  EXPECT_NO_THROW(Plattform::binde(Plattform::ungueltig, std::nullopt));
  EXPECT_NO_THROW(Plattform::binde(Plattform::ungueltig, std::string()));
  try {
    Plattform::binde(Plattform::ungueltig, std::string("eth0"));
    FAIL();
  } catch (const NetzFehler& f) {
    EXPECT_EQ(f.description, "Bindung an die Netzkarte eth0: unter Windows nicht umgesetzt");
    EXPECT_EQ(f.code, 0);
  }
}

TEST(Plattform, ClosedHandles) {
  const auto lauscher = Steckdose::lausche(0);
  Plattform::schliesse(lauscher);
  EXPECT_FALSE(Plattform::eigeneAdresse(lauscher));
  const auto angenommen = Plattform::nimmAn(lauscher);
  EXPECT_EQ(angenommen.fd, Plattform::ungueltig);
  EXPECT_TRUE(Plattform::lauscherTot().count(WSAGetLastError()));
}

TEST(Steckdose, ListeningOnAPortInUseFailsAndLeavesNothingOpen) {
  const auto erster = Steckdose::lausche(0);
  const auto port = Steckdose::eigenerPort(erster);
  ASSERT_NE(port, 0);
  try {
    Steckdose::lausche(port);
    FAIL();
  } catch (const NetzFehler& f) {
#if defined(_WIN32)
    // A port held with exclusive use may also be refused as access denied.
    EXPECT_TRUE(f.code == WSAEADDRINUSE || f.code == WSAEACCES) << f.code;
#else
    EXPECT_EQ(f.code, WSAEADDRINUSE);
#endif
    EXPECT_EQ(f.description, "bind Port " + std::to_string(port) + ": Winsock " + std::to_string(f.code));
  }
  Plattform::schliesse(erster);
  // The port is free again: the failed attempt kept no socket.
  const auto wieder = Steckdose::lausche(port);
  Plattform::schliesse(wieder);
}

// A restart right after a live session: the listener's old connections sit
// in TIME_WAIT, and the port must still take a new listener. A second UDP
// socket on a bound port is still refused.
TEST(Steckdose, AListenerBindsItsPortAgainRightAfterALiveConnection) {
  const auto lauscher = Steckdose::lausche(0);
  const auto port = Steckdose::eigenerPort(lauscher);
  const auto ziel = Steckdose::verbinde("127.0.0.1", port, std::nullopt, 3.0);
  const auto angenommen = Plattform::nimmAn(lauscher);
  ASSERT_TRUE(Plattform::gueltig(angenommen.fd));
  const char gruss[] = "hallo";
  ASSERT_EQ(::send(static_cast<SOCKET>(angenommen.fd), gruss, 5, 0), 5);
  char puffer[8];
  ASSERT_EQ(::recv(static_cast<SOCKET>(ziel.fd), puffer, sizeof puffer, 0), 5);
  // The listening side closes first, so its end of the connection waits.
  Plattform::schliesse(angenommen.fd);
  Plattform::schliesse(lauscher);
  ::recv(static_cast<SOCKET>(ziel.fd), puffer, sizeof puffer, 0);
  Plattform::schliesse(ziel.fd);

  Plattform::Handle wieder = Plattform::ungueltig;
  try {
    wieder = Steckdose::lausche(port);
  } catch (const NetzFehler& f) {
    ADD_FAILURE() << f.description;
  }
  if (Plattform::gueltig(wieder)) Plattform::schliesse(wieder);

  const auto udp = Steckdose::udp(0);
  EXPECT_THROW(Steckdose::udp(Steckdose::eigenerPort(udp)), NetzFehler);
  Plattform::schliesse(udp);
}

TEST(Steckdose, AddressTexts) {
  EXPECT_EQ(Steckdose::text(adresse("::ffff:192.0.2.7", 50000)), "192.0.2.7:50000");
  EXPECT_EQ(Steckdose::text(adresse("fe80::1", 47265)), "fe80::1:47265");
  EXPECT_EQ(Steckdose::text(adresse("192.168.1.5", 1)), "192.168.1.5:1");
  sockaddr_storage fremd{};
  fremd.ss_family = AF_UNIX;
  EXPECT_EQ(Steckdose::text(fremd), "?:0");
  EXPECT_EQ(Steckdose::port(Steckdose::mitPort(adresse("::1", 1), 47266)), 47266);
  EXPECT_EQ(Steckdose::port(Steckdose::mitPort(adresse("10.0.0.1", 1), 80)), 80);
  EXPECT_EQ(Steckdose::dezimal(3.0), "3.0");
  EXPECT_EQ(Steckdose::dezimal(0.25), "0.25");
}

TEST(Steckdose, OutwardConnections) {
  const auto lauscher = Steckdose::lausche(0);
  const auto port = Steckdose::eigenerPort(lauscher);
  const auto verbunden = Steckdose::verbinde("127.0.0.1", port, std::nullopt, 3.0);
  EXPECT_EQ(Steckdose::port(verbunden.adresse), port);
  const auto angenommen = Plattform::nimmAn(lauscher);
  ASSERT_NE(angenommen.fd, Plattform::ungueltig);
  EXPECT_EQ(Steckdose::rechner(angenommen.adresse), "127.0.0.1");
  Plattform::schliesse(angenommen.fd);
  Plattform::schliesse(verbunden.fd);
  Plattform::schliesse(lauscher);

  try {
    Steckdose::verbinde("fe80::1", 47265, std::string("12"), 0.1);
    FAIL();
  } catch (const NetzFehler& f) {
    EXPECT_EQ(f.description, "Bindung an die Netzkarte 12: unter Windows nicht umgesetzt");
  }
  // Nobody listens on the closed port any more.
  EXPECT_THROW(Steckdose::verbinde("127.0.0.1", port, std::nullopt, 1.0), NetzFehler);
}

TEST(Wecker, WakesAndDrains) {
  auto wecker = Wecker::erzeuge();
  ASSERT_TRUE(wecker);
  wecker->leere();  // nothing pending: returns at once
  wecker->wecke();
  wecker->wecke();
  std::vector<WSAPOLLFD> eintrag{{static_cast<SOCKET>(wecker->lesen), Plattform::lesbar, 0}};
  EXPECT_EQ(Plattform::warte(eintrag, 1000), 1);
  EXPECT_NE(eintrag[0].revents & Plattform::lesbar, 0);
  wecker->leere();
  EXPECT_EQ(Plattform::warte(eintrag, 0), 0);
  wecker->schliesse();
}

namespace {
struct UDPStand {
  std::vector<Bytes> datagramme;
  std::string faden;
  int enden = 0;
};
}  // namespace

TEST(UDPSteckdose, DeliversAnswersAndClosesQuietly) {
  auto steckdose = UDPSteckdose::erzeuge(0);
  ASSERT_NE(steckdose->port, 0);
  auto stand = std::make_shared<TestSupport::Gemeldet<UDPStand>>();
  steckdose->beiDatagramm = [stand](std::span<const std::uint8_t> bytes, const sockaddr_storage&,
                                    std::uint64_t zeit) -> std::optional<Bytes> {
    EXPECT_GT(zeit, 1700000000000000ull);
    stand->melde([&](UDPStand& s) {
      s.datagramme.emplace_back(bytes.begin(), bytes.end());
      s.faden = Trelvani::ThreadName::current();
    });
    return Bytes{'o', 'k'};
  };
  steckdose->beiEnde = [stand](std::int32_t) { stand->melde([](UDPStand& s) { ++s.enden; }); };
  steckdose->starte();

  // An IPv4 sender talks to the dual-stack socket; the answer comes back.
  const auto sender = Plattform::oeffne(AF_INET, Plattform::datagramm);
  const auto ziel = adresse("127.0.0.1", steckdose->port);
  const Bytes leer, hallo{'h', 'i'};
  ASSERT_EQ(Plattform::sende(sender, leer, ziel, sizeof(sockaddr_in)), 0);
  ASSERT_EQ(Plattform::sende(sender, hallo, ziel, sizeof(sockaddr_in)), 2);
  ASSERT_TRUE(stand->warte([](const UDPStand& s) { return !s.datagramme.empty(); }));
  std::uint8_t puffer[16];
  const auto antwort = Plattform::empfange(sender, puffer);
  EXPECT_EQ(antwort.n, 2);
  EXPECT_EQ(puffer[0], 'o');

  // Our own send to an IPv4 address goes out in its mapped form.
  const auto eigene = Plattform::eigeneAdresse(sender);
  ASSERT_TRUE(eigene);
  EXPECT_TRUE(steckdose->sende(hallo, adresse("127.0.0.1", Steckdose::port(*eigene))));
  EXPECT_EQ(Plattform::empfange(sender, puffer).n, 2);
  EXPECT_EQ(steckdose->empfangsfehler(), 0);

  steckdose->schliesse();
  const auto port = steckdose->port;
  ASSERT_TRUE(TestSupport::losgelassen(steckdose));  // the loop has ended
  const auto ergebnis = stand->kopie();
  EXPECT_EQ(ergebnis.datagramme, std::vector<Bytes>{hallo});  // the empty one was neither delivered nor counted
  EXPECT_EQ(ergebnis.faden, "trelvani.udp." + std::to_string(port));
  EXPECT_EQ(ergebnis.enden, 0);
  Plattform::schliesse(sender);
}
