/*
 * Sets socket options, connects and polls through the Windows-style socket calls on real Linux
 * sockets, then checks the outcome. Calls written with a leading :: go straight to the system, so
 * they create the sockets and give an independent view of what the Windows-style calls did. Each
 * test opens its own sockets on loopback or unconnected, and closes them at its end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Win32Ersatz/Win32Ersatz.h"

namespace {
int liesNativ(SOCKET s, int ebene, int option) {
  // The result of the call is ignored: if it fails, -1 stays in place and differs from every value
  // the test expects, including the 0 for IPV6_V6ONLY.
  int wert = -1;
  socklen_t n = sizeof wert;
  ::getsockopt(static_cast<int>(s), ebene, option, &wert, &n);
  return wert;
}
bool setze(SOCKET s, int ebene, int option, int wert) {
  return setsockopt(s, ebene, option, reinterpret_cast<const char*>(&wert), sizeof wert) == 0;
}
}  // namespace

TEST(Sockets, OptionsInWindowsNumbering) {
  const SOCKET s = ::socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_TRUE(setze(s, 0xFFFF, 8, 1));    // SO_KEEPALIVE
  EXPECT_TRUE(setze(s, 6, 3, 10));        // idle time
  EXPECT_TRUE(setze(s, 6, 17, 5));        // interval
  EXPECT_TRUE(setze(s, 6, 16, 3));        // probes
  EXPECT_TRUE(setze(s, 41, 27, 0));       // IPV6_V6ONLY
  EXPECT_TRUE(setze(s, 0xFFFF, SO_EXCLUSIVEADDRUSE, 1));
  EXPECT_EQ(liesNativ(s, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(liesNativ(s, IPPROTO_TCP, TCP_KEEPIDLE), 10);
  EXPECT_EQ(liesNativ(s, IPPROTO_TCP, TCP_KEEPINTVL), 5);
  EXPECT_EQ(liesNativ(s, IPPROTO_TCP, TCP_KEEPCNT), 3);
  EXPECT_EQ(liesNativ(s, IPPROTO_IPV6, IPV6_V6ONLY), 0);
  int fehler = -1, laenge = sizeof fehler;
  EXPECT_EQ(getsockopt(s, 0xFFFF, 0x1007, reinterpret_cast<char*>(&fehler), &laenge), 0);
  EXPECT_EQ(fehler, 0);
  closesocket(s);
  // The same call succeeded above, so only the closed descriptor can make it fail. No socket may
  // be opened in between, as it could get the same number.
  EXPECT_FALSE(setze(s, 0xFFFF, SO_EXCLUSIVEADDRUSE, 1));
  EXPECT_EQ(WSAGetLastError(), WSAEBADF);
}

TEST(Sockets, NonBlockingConnectAndPoll) {
  const SOCKET lauscher = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lauscher, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(lauscher, 1), 0);
  // Port 0 was bound, so the system chose a free one; this reads it back into a for the connect
  // below.
  socklen_t n = sizeof a;
  ::getsockname(lauscher, reinterpret_cast<sockaddr*>(&a), &n);

  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  u_long an = 1;
  ASSERT_EQ(ioctlsocket(s, FIONBIO, &an), 0);
  char byte;
  EXPECT_EQ(::recv(s, &byte, 1, 0), -1);
  const int rc = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // A loopback connect may finish at once or stay pending; both are accepted.
  if (rc != 0) {
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);  // a pending connect, as Winsock reports it
  }
  WSAPOLLFD eintrag{s, POLLWRNORM, 0};
  EXPECT_EQ(WSAPoll(&eintrag, 1, 1000), 1);
  EXPECT_EQ(eintrag.revents & POLLWRNORM, POLLWRNORM);
  // The listener never accepts or sends, so nothing is readable, and a timeout of 0 returns at
  // once.
  WSAPOLLFD lesen{s, POLLRDNORM, 0};
  EXPECT_EQ(WSAPoll(&lesen, 1, 0), 0);
  closesocket(s);
  closesocket(lauscher);
  WSASetLastError(0);
  EXPECT_EQ(WSAGetLastError(), 0);
}

// More sockets than the poll keeps on the stack: each still reports its own state.
TEST(Sockets, PollOverManySockets) {
  constexpr int anzahl = 11;
  std::vector<WSAPOLLFD> eintraege;
  for (int i = 0; i < anzahl; ++i) {
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    eintraege.push_back({s, POLLRDNORM, 0});
  }
  // In the second round entry 0 must report 0 again, so a revents value left from the first round
  // would show.
  for (const int bereit : {0, 9}) {
    sockaddr_in ziel{};
    socklen_t n = sizeof ziel;
    ::getsockname(eintraege[bereit].fd, reinterpret_cast<sockaddr*>(&ziel), &n);
    const char byte = 'x';
    // The socket sends to its own bound address, which makes just this one readable.
    ASSERT_EQ(::sendto(eintraege[bereit].fd, &byte, 1, 0, reinterpret_cast<sockaddr*>(&ziel), n), 1);
    EXPECT_EQ(WSAPoll(eintraege.data(), anzahl, 1000), 1);
    for (int i = 0; i < anzahl; ++i) EXPECT_EQ(eintraege[i].revents, i == bereit ? POLLRDNORM : 0) << bereit << " " << i;
    char puffer[4];
    // Takes the datagram out again; otherwise socket 0 would still be readable in round 9 and the
    // poll would count 2.
    EXPECT_EQ(::recv(eintraege[bereit].fd, puffer, sizeof puffer, 0), 1);
  }
  for (auto& e : eintraege) closesocket(e.fd);
}
