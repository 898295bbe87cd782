#include <gtest/gtest.h>

#include <Win32.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <optional>
#include <utility>
#include <vector>

#include <Win32.h>

#include "Trelvani/Runtime/ThreadName.h"
#include "TrelvaniDraht/Netz/Empfangsverluste.h"
#include "TrelvaniDraht/Netz/NetzFehler.h"
#include "TrelvaniDraht/Netz/Plattform.h"
#include "TrelvaniDraht/Netz/Steckdose.h"
#include "TrelvaniDraht/Netz/UDPSteckdose.h"
#include "TrelvaniDraht/Netz/Wecker.h"
#include "TestSupport/Protokollrekorder.h"
#include "Warten.h"

using namespace TrelvaniDraht;
using Trelvani::Crypto::Bytes;

namespace {

Trelvani::SocketAddress adresse(const char* text, std::uint16_t port) {
  return Trelvani::SocketAddress::fromNumeric(text, port).value();
}

}  // namespace

TEST(Plattform, ErrorTextsAndCodeSets) {
  EXPECT_EQ(Plattform::fehlertext(0), "Winsock 0");
  EXPECT_EQ(Plattform::fehlertext(WSAECONNRESET), "Winsock 10054");
  const NetzFehler ohne("socket", 0);
  EXPECT_EQ(ohne.description, "socket");
  EXPECT_EQ(ohne.code, 0);
  const NetzFehler mit("socket", WSAEAFNOSUPPORT);
  EXPECT_EQ(std::string(mit.what()), "socket: Adressfamilie nicht unterstützt (Winsock 10047)");
  EXPECT_EQ(mit.code, WSAEAFNOSUPPORT);
  const NetzFehler ohneWort("socket", 10999);
  EXPECT_EQ(ohneWort.description, "socket: Winsock 10999");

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

// The error names the kind of port, the port and, in words, why.
TEST(Steckdose, ListeningOnAPortInUseFailsAndLeavesNothingOpen) {
  const struct {
    const char* art;
    Plattform::Handle (*oeffne)(std::uint16_t);
  } faelle[] = {
      {"TCP", [](std::uint16_t p) { return Steckdose::lausche(p); }},
      {"UDP", [](std::uint16_t p) { return Steckdose::udp(p); }},
  };
  for (const auto& fall : faelle) {
    const auto erster = fall.oeffne(0);
    const auto port = Steckdose::eigenerPort(erster);
    ASSERT_NE(port, 0) << fall.art;
    try {
      fall.oeffne(port);
      ADD_FAILURE() << fall.art;
    } catch (const NetzFehler& f) {
      const std::string anfang = std::string(fall.art) + "-Port " + std::to_string(port) + ": ";
#if defined(_WIN32)
      // A port held with exclusive use may also be refused as access denied.
      EXPECT_TRUE(f.code == WSAEADDRINUSE || f.code == WSAEACCES) << f.code;
      if (f.code == WSAEACCES) {
        EXPECT_EQ(f.description, anfang + "Zugriff verweigert (Winsock 10013)");
      } else
#endif
      {
        EXPECT_EQ(f.code, WSAEADDRINUSE);
        EXPECT_EQ(f.description, anfang + "schon belegt (Winsock 10048)");
      }
    }
    Plattform::schliesse(erster);
    // The port is free again: the failed attempt kept no socket.
    const auto wieder = fall.oeffne(port);
    Plattform::schliesse(wieder);
  }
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
  EXPECT_EQ(Steckdose::text(adresse("fe80::1", 47265)), "[fe80::1]:47265");
  EXPECT_EQ(Steckdose::text(adresse("fd00:64::1", 40648)), "[fd00:64::1]:40648");
  EXPECT_EQ(Steckdose::text(adresse("192.168.1.5", 1)), "192.168.1.5:1");
  const Trelvani::SocketAddress fremd;  // another family
  EXPECT_EQ(Steckdose::text(fremd), "?:0");
  EXPECT_EQ(Steckdose::mitPort(fremd, 80), fremd);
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
  // Nobody listens on the closed port any more, and the error says so.
  try {
    Steckdose::verbinde("127.0.0.1", port, std::nullopt, 5.0);
    FAIL();
  } catch (const NetzFehler& f) {
    EXPECT_EQ(f.code, WSAECONNREFUSED);
    EXPECT_EQ(f.description,
              "Verbindung zu 127.0.0.1, TCP-Port " + std::to_string(port) + ": abgewiesen, dort lauscht niemand (Winsock 10061)");
  }
}

TEST(Wecker, WakesAndDrains) {
  auto wecker = Wecker::erzeuge();
  ASSERT_TRUE(wecker);
  wecker->leere();  // nothing pending: returns at once
  wecker->wecke();
  wecker->wecke();
  std::vector<Plattform::Warteeintrag> eintrag{{wecker->lesen, Plattform::lesbar, 0}};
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
  steckdose->beiDatagramm = [stand](std::span<const std::uint8_t> bytes, const Trelvani::SocketAddress&,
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
  ASSERT_EQ(Plattform::sende(sender, leer, ziel), 0);
  ASSERT_EQ(Plattform::sende(sender, hallo, ziel), 2);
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

namespace {
// Queues `anzahl` numbered datagrams on the socket before its thread starts.
Plattform::Handle schickeSchub(const UDPSteckdose& steckdose, int anzahl) {
  const auto sender = Plattform::oeffne(AF_INET, Plattform::datagramm);
  const auto ziel = adresse("127.0.0.1", steckdose.port);
  for (int i = 0; i < anzahl; ++i) {
    const Bytes nummer{static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    EXPECT_EQ(Plattform::sende(sender, nummer, ziel), 2);
  }
  return sender;
}
int nummer(const Bytes& b) { return b.size() == 2 ? (b[0] << 8) | b[1] : -1; }
// Records every datagram the socket hands on, and its ends.
std::shared_ptr<TestSupport::Gemeldet<UDPStand>> sammle(UDPSteckdose& steckdose) {
  auto stand = std::make_shared<TestSupport::Gemeldet<UDPStand>>();
  steckdose.beiDatagramm = [stand](std::span<const std::uint8_t> bytes, const Trelvani::SocketAddress&,
                                   std::uint64_t) -> std::optional<Bytes> {
    stand->melde([&](UDPStand& s) { s.datagramme.emplace_back(bytes.begin(), bytes.end()); });
    return std::nullopt;
  };
  steckdose.beiEnde = [stand](std::int32_t) { stand->melde([](UDPStand& s) { ++s.enden; }); };
  return stand;
}
}  // namespace

// A receive never holds the thread past the bounded wait, and what queued up
// while nobody read arrives whole and in order.
TEST(UDPSteckdose, AQueuedBurstArrivesWholeAndInOrder) {
  auto steckdose = UDPSteckdose::erzeuge(0);
  std::uint8_t leer[4];
  EXPECT_EQ(Plattform::empfange(steckdose->fd, leer).n, -1);
  const auto code = WSAGetLastError();
  EXPECT_TRUE(code == Plattform::imGang || code == Plattform::zeitAbgelaufen) << code;

  constexpr int anzahl = 138;
  constexpr auto alle = static_cast<std::size_t>(anzahl);
  const auto sender = schickeSchub(*steckdose, anzahl);
  const auto stand = sammle(*steckdose);
  steckdose->starte();
  ASSERT_TRUE(stand->warte([&](const UDPStand& s) { return s.datagramme.size() >= alle; }));

  // The loop still sleeps and wakes normally after the burst.
  ASSERT_EQ(Plattform::sende(sender, Bytes{0xFF, 0xFF}, adresse("127.0.0.1", steckdose->port)), 2);
  ASSERT_TRUE(stand->warte([&](const UDPStand& s) { return s.datagramme.size() == alle + 1; }));
  steckdose->schliesse();
  ASSERT_TRUE(TestSupport::losgelassen(steckdose));
  const auto ergebnis = stand->kopie();
  for (std::size_t i = 0; i < alle; ++i) ASSERT_EQ(nummer(ergebnis.datagramme[i]), static_cast<int>(i));
  EXPECT_EQ(nummer(ergebnis.datagramme.back()), 0xFFFF);
  EXPECT_EQ(ergebnis.enden, 0);
  Plattform::schliesse(sender);
}

namespace {
// Waits until `anzahl` datagrams have been handed on, or until none has come
// for a long while (the rest were lost): a slow machine only takes longer.
std::size_t sammleBis(TestSupport::Gemeldet<UDPStand>& stand, std::size_t anzahl) {
  std::size_t bisher = 0;
  while (stand.warte([&](const UDPStand& s) { return s.datagramme.size() >= anzahl || s.datagramme.size() > bisher; },
                     std::chrono::seconds(10))) {
    bisher = stand.kopie().datagramme.size();
    if (bisher >= anzahl) break;
  }
  return bisher;
}
}  // namespace

// The socket asks the system for its large receive buffer: it reads back as
// much as a socket that asked for exactly that size, and more than one that
// asked for half (unless the system caps both lower).
TEST(UDPSteckdose, TheSocketAsksForItsReceiveBuffer) {
  auto steckdose = UDPSteckdose::erzeuge(0);
  const auto probe = [](std::int32_t groesse) {
    const auto h = Plattform::oeffne(AF_INET6, Plattform::datagramm);
    Plattform::setze(h, SOL_SOCKET, SO_RCVBUF, groesse);
    const auto wert = Plattform::lies(h, SOL_SOCKET, SO_RCVBUF);
    Plattform::schliesse(h);
    return wert.value_or(-1);
  };
  const auto gewaehrt = Plattform::lies(steckdose->fd, SOL_SOCKET, SO_RCVBUF);
  ASSERT_TRUE(gewaehrt);
  RecordProperty("receive_buffer", *gewaehrt);
  EXPECT_EQ(*gewaehrt, probe(UDPSteckdose::empfangspuffer));
  const auto halb = probe(UDPSteckdose::empfangspuffer / 2);
  if (halb < probe(UDPSteckdose::empfangspuffer)) {
    EXPECT_GT(*gewaehrt, halb);
  }
  steckdose->schliesse();
}

// What arrives while the receive thread is held up waits in the socket's
// receive buffer, which the socket asks to be large, instead of being dropped
// by the system (a default buffer holds a few hundred such datagrams). The
// burst is sized to what this very socket was granted.
TEST(UDPSteckdose, ABurstWhileTheReceiverIsHeldUpIsKept) {
  auto steckdose = UDPSteckdose::erzeuge(0);
  const auto gewaehrt = Plattform::lies(steckdose->fd, SOL_SOCKET, SO_RCVBUF);
  ASSERT_TRUE(gewaehrt);
  RecordProperty("receive_buffer", *gewaehrt);
  // A tiny datagram costs the buffer far more than its bytes (832 of Linux's
  // figure, which is twice what was granted); 1 KiB apiece leaves a margin.
  // Sized to the grant, the burst runs on a system that caps the buffer low
  // (a stock Linux grants 212,992 bytes and reports twice that: 416
  // datagrams) and still stays beyond what a default buffer holds.
  const int anzahl = std::min(1500, *gewaehrt / 1024);
  RecordProperty("burst", anzahl);
  const auto sender = schickeSchub(*steckdose, anzahl);
  const auto stand = sammle(*steckdose);
  steckdose->starte();
  const auto angekommen = sammleBis(*stand, static_cast<std::size_t>(anzahl));
  steckdose->schliesse();
  ASSERT_TRUE(TestSupport::losgelassen(steckdose));
  ASSERT_EQ(angekommen, static_cast<std::size_t>(anzahl)) << "receive buffer " << *gewaehrt;
  const auto ergebnis = stand->kopie();
  for (int i = 0; i < anzahl; ++i) ASSERT_EQ(nummer(ergebnis.datagramme[static_cast<std::size_t>(i)]), i);
  Plattform::schliesse(sender);
}

// A datagram longer than the buffer it is received into fails that receive
// with WSAEMSGSIZE and is gone; the next one arrives as usual.
TEST(UDPSteckdose, AnOversizedDatagramFailsItsReceiveAndIsConsumed) {
  auto steckdose = UDPSteckdose::erzeuge(0);
  const auto sender = Plattform::oeffne(AF_INET, Plattform::datagramm);
  const auto ziel = adresse("127.0.0.1", steckdose->port);
  ASSERT_EQ(Plattform::sende(sender, Bytes(17, 0xAB), ziel), 17);
  ASSERT_EQ(Plattform::sende(sender, Bytes{1, 2}, ziel), 2);
  std::uint8_t puffer[16];
  EXPECT_EQ(Plattform::empfange(steckdose->fd, puffer).n, -1);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_TRUE(Plattform::datagrammVerloren().count(WSAEMSGSIZE));
  const auto naechstes = Plattform::empfange(steckdose->fd, puffer);
  EXPECT_EQ(naechstes.n, 2);
  EXPECT_EQ(puffer[0], 1);
  steckdose->schliesse();
  Plattform::schliesse(sender);
}

// Datagrams too large for the loop's buffer (2,049 bytes), 20,000 a second
// beside 1,000 numbered moves a second: every move is handed on, and each
// oversized datagram is counted as lost, logged coalesced, and never slows
// the loop. The flood waits only when the loop is far behind (a machine too
// busy to run it), so that the system never drops for want of room.
TEST(UDPSteckdose, OversizedDatagramsCostNoMove) {
  TestSupport::Protokollrekorder protokoll(TestSupport::Protokollrekorder::prozessprotokoll);
  auto steckdose = UDPSteckdose::erzeuge(0);
  const auto gewaehrt = Plattform::lies(steckdose->fd, SOL_SOCKET, SO_RCVBUF);
  ASSERT_TRUE(gewaehrt);
  RecordProperty("receive_buffer", *gewaehrt);
  const auto stand = sammle(*steckdose);
  steckdose->starte();
  const auto sender = Plattform::oeffne(AF_INET, Plattform::datagramm);
  const auto ziel = adresse("127.0.0.1", steckdose->port);
  const Bytes gross(2049, 0x5A);
  // A 2,049-byte datagram costs about 4.3 KiB of Linux's figure (twice the
  // grant), Windows counts its bytes: one per 7,000 bytes of the figure
  // leaves room beside the moves (300 for the 2 MiB of a 1 MiB grant, 60 for
  // a stock Linux's 212,992 bytes).
  const std::int64_t hoechstensUnterwegs = std::max<std::int64_t>(8, *gewaehrt / 7000);
  constexpr int zuege = 2000;
  std::int64_t gesendet = 0;
  int gewartet = 0;  // times the flood waited for the loop
  const auto beginn = std::chrono::steady_clock::now();
  for (int zug = 0; zug < zuege; ++zug) {
    const auto faellig = beginn + std::chrono::microseconds(1000) * zug;
    // Twenty oversized datagrams per move, spread over the millisecond.
    for (int i = 0; i < 20; ++i) {
      if (gesendet - steckdose->verworfen() >= hoechstensUnterwegs) {
        ++gewartet;
        while (gesendet - steckdose->verworfen() >= hoechstensUnterwegs) std::this_thread::yield();
      }
      if (Plattform::sende(sender, gross, ziel) == static_cast<std::int64_t>(gross.size())) ++gesendet;
      if (i == 10) {
        const Bytes nummer{static_cast<std::uint8_t>(zug >> 8), static_cast<std::uint8_t>(zug)};
        ASSERT_EQ(Plattform::sende(sender, nummer, ziel), 2);
      }
    }
    std::this_thread::sleep_until(faellig + std::chrono::microseconds(1000));
  }
  const auto dauer = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  RecordProperty("oversized_per_second", static_cast<int>(static_cast<double>(gesendet) / dauer));
  RecordProperty("flood_waited_for_the_loop", gewartet);
  const auto angekommen = sammleBis(*stand, static_cast<std::size_t>(zuege));
  EXPECT_TRUE(TestSupport::bisWahr([&] { return steckdose->verworfen() == gesendet; }, std::chrono::seconds(30)))
      << steckdose->verworfen() << " of " << gesendet;
  steckdose->schliesse();
  EXPECT_EQ(steckdose->empfangsfehler(), 0);
  EXPECT_EQ(steckdose->icmpMeldungen(), 0);
  ASSERT_TRUE(TestSupport::losgelassen(steckdose));
  ASSERT_EQ(angekommen, static_cast<std::size_t>(zuege)) << gesendet << " oversized in " << dauer << " s";
  const auto ergebnis = stand->kopie();
  for (int i = 0; i < zuege; ++i) ASSERT_EQ(nummer(ergebnis.datagramme[static_cast<std::size_t>(i)]), i);
  // The lines are coalesced before they are built: the first, then one per
  // interval at most, each with the count so far.
  const auto verloren = protokoll.zeilen("udp.rx.drop");
  ASSERT_FALSE(verloren.empty());
  EXPECT_EQ(verloren.front().at("reason"), "too-large");
  EXPECT_EQ(verloren.front().at("errno"), std::to_string(WSAEMSGSIZE));
  EXPECT_EQ(verloren.front().at("n"), "1");
  const auto bisher = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  EXPECT_LE(verloren.size(), 2 + static_cast<std::size_t>(bisher * 1e9 / Empfangsverluste::taktNs)) << bisher << " s";
  for (std::size_t i = 1; i < verloren.size(); ++i) {
    EXPECT_LT(std::stoll(verloren[i - 1].at("n")), std::stoll(verloren[i].at("n")));
  }
  EXPECT_TRUE(protokoll.zeilen("udp.rx.icmp").empty());
  EXPECT_TRUE(protokoll.zeilen("udp.rx.error").empty());
  Plattform::schliesse(sender);
}

// A failed receive is told apart by its code: an oversized datagram is lost,
// an ICMP report about an earlier send is not. Each kind's line is due on
// its first, then once per interval, however many come between; the kinds
// are counted and timed apart.
TEST(UDPSteckdose, FailedReceivesAreCountedByKindAndTheirLinesCoalesced) {
  using A = Empfangsverluste::Art;
  for (const auto& [code, art] : std::vector<std::pair<std::int32_t, std::optional<A>>>{
           {WSAEMSGSIZE, A::zuGross}, {WSAECONNRESET, A::icmp}, {WSAENETRESET, A::icmp},
           {WSAEWOULDBLOCK, std::nullopt}, {WSAENOTSOCK, std::nullopt}}) {
    EXPECT_EQ(Empfangsverluste::art(code), art) << code;
    EXPECT_EQ(art.has_value(), Plattform::datagrammVerloren().count(code) == 1) << code;
  }
  Empfangsverluste v;
  constexpr std::uint64_t t0 = 1'000'000'000, takt = Empfangsverluste::taktNs;
  std::string zeilen;
  const auto zaehle = [&](A art, std::uint64_t t) {
    if (v.zaehle(art, t)) zeilen += (art == A::zuGross ? "g" : "i") + std::to_string(v.anzahl(art)) + " ";
  };
  for (int i = 0; i < 1000; ++i) zaehle(A::zuGross, t0 + static_cast<std::uint64_t>(i) * 1000);
  zaehle(A::icmp, t0 + 2000);
  zaehle(A::icmp, t0 + takt - 1);
  zaehle(A::zuGross, t0 + takt - 1);
  zaehle(A::zuGross, t0 + takt);
  zaehle(A::zuGross, t0 + takt + 1);
  zaehle(A::icmp, t0 + 2000 + takt);
  EXPECT_EQ(zeilen, "g1 i1 g1002 i3 ");
  EXPECT_EQ(v.anzahl(A::zuGross), 1003);
  EXPECT_EQ(v.anzahl(A::icmp), 3);
}

// Closing or aborting from inside the burst stops it at that datagram: the
// rest of what queued up is not handed on.
TEST(UDPSteckdose, AnEndDuringABurstStopsTheLoopAtOnce) {
  struct Fall {
    const char* name;
    bool abbruch;
    int enden;
  };
  for (const Fall& fall : {Fall{"schliesse", false, 0}, Fall{"brichAb", true, 1}}) {
    auto steckdose = UDPSteckdose::erzeuge(0);
    const auto sender = schickeSchub(*steckdose, 32);
    auto stand = std::make_shared<TestSupport::Gemeldet<UDPStand>>();
    std::weak_ptr<UDPSteckdose> schwach = steckdose;
    steckdose->beiDatagramm = [stand, schwach, abbruch = fall.abbruch](std::span<const std::uint8_t> bytes,
                                                                        const Trelvani::SocketAddress&,
                                                                        std::uint64_t) -> std::optional<Bytes> {
      stand->melde([&](UDPStand& s) { s.datagramme.emplace_back(bytes.begin(), bytes.end()); });
      if (auto s = schwach.lock()) abbruch ? s->brichAb() : s->schliesse();
      return std::nullopt;
    };
    steckdose->beiEnde = [stand](std::int32_t code) {
      EXPECT_EQ(code, UDPSteckdose::abbruchCode);
      stand->melde([](UDPStand& s) { ++s.enden; });
    };
    steckdose->starte();
    ASSERT_TRUE(stand->warte([](const UDPStand& s) { return !s.datagramme.empty(); })) << fall.name;
    if (fall.abbruch) {
      ASSERT_TRUE(stand->warte([](const UDPStand& s) { return s.enden > 0; })) << fall.name;
      steckdose->schliesse();
    }
    ASSERT_TRUE(TestSupport::losgelassen(steckdose)) << fall.name;
    const auto ergebnis = stand->kopie();
    EXPECT_EQ(ergebnis.datagramme.size(), 1u) << fall.name;
    EXPECT_EQ(ergebnis.enden, fall.enden) << fall.name;
    Plattform::schliesse(sender);
  }
}

// Should the wake-up of a close or an abort be lost, the receive's bounded
// wait still ends the loop: schliesse returns, and brichAb reports the end.
TEST(UDPSteckdose, AnEndWithoutItsWakeUpStillEndsTheLoopWithinTheBound) {
  struct Fall {
    const char* name;
    bool abbruch;
  };
  // Without the bounded wait the loop would sleep for ever; the bound leaves
  // room for a busy machine.
  const auto grenze = 40 * UDPSteckdose::wartezeit;
  for (const Fall& fall : {Fall{"schliesse", false}, Fall{"brichAb", true}}) {
    auto steckdose = UDPSteckdose::erzeuge(0);
    auto stand = std::make_shared<TestSupport::Gemeldet<UDPStand>>();
    steckdose->beiDatagramm = [stand](std::span<const std::uint8_t> bytes, const Trelvani::SocketAddress&,
                                      std::uint64_t) -> std::optional<Bytes> {
      stand->melde([&](UDPStand& s) { s.datagramme.emplace_back(bytes.begin(), bytes.end()); });
      return std::nullopt;
    };
    steckdose->beiEnde = [stand](std::int32_t) { stand->melde([](UDPStand& s) { ++s.enden; }); };
    steckdose->ohneWeckruf();
    steckdose->starte();
    // The loop runs and then sleeps in its receive.
    const auto sender = schickeSchub(*steckdose, 1);
    ASSERT_TRUE(stand->warte([](const UDPStand& s) { return s.datagramme.size() == 1; })) << fall.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const auto beginn = std::chrono::steady_clock::now();
    if (fall.abbruch) {
      steckdose->brichAb();
      ASSERT_TRUE(stand->warte([](const UDPStand& s) { return s.enden == 1; })) << fall.name;
    }
    steckdose->schliesse();
    EXPECT_LT(std::chrono::steady_clock::now() - beginn, grenze) << fall.name;
    ASSERT_TRUE(TestSupport::losgelassen(steckdose)) << fall.name;
    Plattform::schliesse(sender);
  }
}
