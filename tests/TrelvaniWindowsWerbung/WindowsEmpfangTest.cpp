// The receive call the responder relies on (WSARecvMsg with the datagram's
// TTL as control data), on loopback through Win32.h alone, so that the same
// cases run against the stand-in and against a real Winsock.
#include <Win32.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "TrelvaniWindowsWerbung/Werbung/WindowsMdns.h"

using TrelvaniWindowsWerbung::WindowsMdns;

namespace {

struct Winsock {
  Winsock() {
    WSADATA daten;
    WSAStartup(MAKEWORD(2, 2), &daten);
  }
  ~Winsock() { WSACleanup(); }
};

bool setze(SOCKET s, int ebene, int option, DWORD wert) {
  return setsockopt(s, ebene, option, reinterpret_cast<const char*>(&wert), sizeof wert) == 0;
}

LPFN_WSARECVMSG holeRecvMsg(SOCKET s) {
  GUID kennung = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG f = nullptr;
  DWORD zurueck = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &kennung, sizeof kennung, &f, sizeof f, &zurueck, nullptr,
               nullptr) != 0) {
    return nullptr;
  }
  return f;
}

// A receiving socket on 127.0.0.1 that asked for the TTL, and a sender.
struct Paar {
  Winsock ws;
  SOCKET empfang = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  SOCKET sender = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in ziel{};

  Paar() {
    ziel.sin_family = AF_INET;
    ziel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t laenge = sizeof ziel;
    EXPECT_EQ(::bind(empfang, reinterpret_cast<sockaddr*>(&ziel), sizeof ziel), 0);
    EXPECT_EQ(::getsockname(empfang, reinterpret_cast<sockaddr*>(&ziel), &laenge), 0);
    EXPECT_TRUE(setze(empfang, IPPROTO_IP, IP_RECVTTL, 1));
    EXPECT_TRUE(setze(empfang, SOL_SOCKET, SO_RCVTIMEO, 50));
  }
  ~Paar() {
    closesocket(empfang);
    closesocket(sender);
  }
  void sende(const std::string& bytes, DWORD ttl) {
    ASSERT_TRUE(setze(sender, IPPROTO_IP, IP_TTL, ttl));
    ASSERT_EQ(::sendto(sender, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<sockaddr*>(&ziel),
                       sizeof ziel),
              static_cast<int>(bytes.size()));
  }
};

}  // namespace

TEST(WindowsEmpfang, DatagramWithItsTtlTruncationAndTimeOut) {
  Paar p;
  const LPFN_WSARECVMSG recvMsg = holeRecvMsg(p.empfang);
  ASSERT_NE(recvMsg, nullptr);
  struct Fall {
    const char* was;
    std::string bytes;
    DWORD ttl;
    ULONG puffer;
    int fehler;  // 0: received whole
  };
  const std::vector<Fall> faelle = {
      {"on-link TTL", "mdns-frage", 255, 64, 0},
      {"routed TTL", "x", 1, 64, 0},
      {"longer than the buffer", std::string(100, 'a') + "b", 255, 16, WSAEMSGSIZE},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    p.sende(f.bytes, f.ttl);
    std::vector<char> daten(f.puffer, 0);
    WSABUF teil{f.puffer, daten.data()};
    alignas(WSACMSGHDR) char zusatz[WSA_CMSG_SPACE(sizeof(INT)) * 4];
    sockaddr_in von{};
    WSAMSG kopf{};
    kopf.name = reinterpret_cast<sockaddr*>(&von);
    kopf.namelen = sizeof von;
    kopf.lpBuffers = &teil;
    kopf.dwBufferCount = 1;
    kopf.Control = WSABUF{sizeof zusatz, zusatz};
    DWORD erhalten = 0;
    const int rc = recvMsg(p.empfang, &kopf, &erhalten, nullptr, nullptr);
    if (f.fehler == 0) {
      ASSERT_EQ(rc, 0) << WSAGetLastError();
      EXPECT_EQ(std::string(daten.data(), erhalten), f.bytes);
      EXPECT_EQ(kopf.dwFlags & (MSG_TRUNC | MSG_CTRUNC), 0u);
    } else {
      ASSERT_EQ(rc, SOCKET_ERROR);
      // The error tells the truncation (Wine leaves MSG_TRUNC out of dwFlags then).
      EXPECT_EQ(WSAGetLastError(), f.fehler);
      EXPECT_EQ(std::string(daten.data(), f.puffer), f.bytes.substr(0, f.puffer));
    }
    EXPECT_EQ(kopf.namelen, static_cast<INT>(sizeof von));
    EXPECT_EQ(static_cast<std::uint32_t>(ntohl(von.sin_addr.s_addr)), std::uint32_t{INADDR_LOOPBACK});
    EXPECT_EQ(WindowsMdns::empfangeneTtl(kopf), static_cast<int>(f.ttl));
  }

  // Nothing more comes: the receive time-out (50 ms) ends the wait, which
  // otherwise would last for ever; the bound leaves room for a busy machine.
  char byte;
  WSABUF teil{1, &byte};
  WSAMSG kopf{};
  kopf.lpBuffers = &teil;
  kopf.dwBufferCount = 1;
  DWORD erhalten = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(recvMsg(p.empfang, &kopf, &erhalten, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(WindowsEmpfang, NoTtlWithoutControlData) {
  WSAMSG ohne{};
  EXPECT_EQ(WindowsMdns::empfangeneTtl(ohne), -1);
  // A control message of another kind is not a TTL.
  alignas(WSACMSGHDR) char zusatz[WSA_CMSG_SPACE(sizeof(INT))] = {};
  auto* c = reinterpret_cast<WSACMSGHDR*>(zusatz);
  c->cmsg_len = WSA_CMSG_LEN(sizeof(INT));
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_TTL + 1;
  const INT wert = 255;
  std::memcpy(WSA_CMSG_DATA(c), &wert, sizeof wert);
  WSAMSG fremd{};
  fremd.Control = WSABUF{sizeof zusatz, zusatz};
  EXPECT_EQ(WindowsMdns::empfangeneTtl(fremd), -1);
  c->cmsg_type = IP_TTL;
  EXPECT_EQ(WindowsMdns::empfangeneTtl(fremd), 255);
}
