#include <gtest/gtest.h>

#include <Win32.h>

#include <cstring>

#include "Trelvani/Network/SocketAddress.h"

using Trelvani::SocketAddress;

// The system's record and ours hold the same address: every field survives
// the way there and back, and the lengths are the ones the socket calls take.
TEST(SocketAddress, SystemRecordRoundTrip) {
  auto v6 = SocketAddress::fromNumeric("fe80::1", 47265).value();
  v6.scopeId = 7;
  v6.flowInfo = 0x12345;
  sockaddr_storage roh{};
  EXPECT_EQ(v6.toSystemRecord(&roh), sizeof(sockaddr_in6));
  const auto& in6 = reinterpret_cast<const sockaddr_in6&>(roh);
  EXPECT_EQ(roh.ss_family, AF_INET6);
  EXPECT_EQ(ntohs(in6.sin6_port), 47265);
  EXPECT_EQ(in6.sin6_scope_id, 7u);
  EXPECT_EQ(SocketAddress::fromSystemRecord(&roh, sizeof(sockaddr_in6)), v6);

  const auto v4 = SocketAddress::ipv4({192, 0, 2, 7}, 50000);
  roh = {};
  EXPECT_EQ(v4.toSystemRecord(&roh), sizeof(sockaddr_in));
  const auto& in4 = reinterpret_cast<const sockaddr_in&>(roh);
  EXPECT_EQ(roh.ss_family, AF_INET);
  EXPECT_EQ(ntohs(in4.sin_port), 50000);
  EXPECT_EQ(std::memcmp(&in4.sin_addr, v4.bytes.data(), 4), 0);
  EXPECT_EQ(SocketAddress::fromSystemRecord(&roh, sizeof roh), v4);
  EXPECT_EQ(SocketAddress::fromNumeric("192.0.2.7", 50000), v4);
}

TEST(SocketAddress, OtherFamiliesAndShortRecordsAreNoAddress) {
  sockaddr_storage roh{};
  roh.ss_family = AF_UNIX;
  EXPECT_FALSE(SocketAddress::fromSystemRecord(&roh, sizeof roh).isIP());
  // A record cut short of its family's length is not read past its end.
  SocketAddress::ipv6({}, 1).toSystemRecord(&roh);
  EXPECT_FALSE(SocketAddress::fromSystemRecord(&roh, sizeof(sockaddr_in)).isIP());
  EXPECT_FALSE(SocketAddress::fromSystemRecord(nullptr, 0).isIP());

  // No address: the system is handed an unspecified family and refuses it.
  SocketAddress keine;
  keine.port = 80;
  roh = {};
  keine.toSystemRecord(&roh);
  EXPECT_EQ(roh.ss_family, AF_UNSPEC);
  EXPECT_FALSE(keine.numericHost());

  for (const char* schlecht : {"", "example.com", "1.2.3", "fe80::1%eth0", "[::1]"})
    EXPECT_FALSE(SocketAddress::fromNumeric(schlecht, 1)) << schlecht;
}

TEST(SocketAddress, NumericHostTexts) {
  EXPECT_EQ(SocketAddress::ipv4({127, 0, 0, 1}, 1).numericHost(), "127.0.0.1");
  EXPECT_EQ(SocketAddress::fromNumeric("::ffff:192.0.2.7", 1)->numericHost(), "::ffff:192.0.2.7");
  EXPECT_EQ(SocketAddress::fromNumeric("2001:db8::5", 1)->numericHost(), "2001:db8::5");
}
