#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TrelvaniLeitung/Protokoll/Adresse.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

using namespace TrelvaniLeitung;

TEST(Protokoll, MirrorLineFormat) {
  EXPECT_EQ(Protokoll::spiegelzeile("app.start", {}), "app.start \n");
  EXPECT_EQ(Protokoll::spiegelzeile("x", {{"b", "2"}, {"a", "x y"}}), "x a=x y b=2\n");
  // A host-supplied value cannot start a line of its own.
  EXPECT_EQ(Protokoll::spiegelzeile("tls.peer", {{"name", "evil\napp.exit \rx"}}), "tls.peer name=evil app.exit \\x0Dx\n");
}

TEST(Protokoll, MirrorsOnlyWhenOnAndCallsTheListener) {
  std::vector<std::string> heard;
  Protokoll::setze([&](const std::string& name, const Protokoll::Felder&) { heard.push_back(name); });
  testing::internal::CaptureStderr();
  Protokoll::ereignis("quiet.one", {{"a", "1"}});
  Protokoll::setzeSpiegeln(true);
  Protokoll::ereignis("loud.one", {{"a", "1"}});
  Protokoll::setzeSpiegeln(false);
  const std::string err = testing::internal::GetCapturedStderr();
  Protokoll::setze(nullptr);
  Protokoll::ereignis("unheard");
  EXPECT_EQ(err, "loud.one a=1\n");
  EXPECT_EQ(heard, (std::vector<std::string>{"quiet.one", "loud.one"}));
}

TEST(Adresse, TextAndPortOfEachFamily) {
  sockaddr_storage ss{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(ss);
  v4.sin_family = AF_INET;
  v4.sin_port = htons(47265);
  inet_pton(AF_INET, "192.168.1.5", &v4.sin_addr);
  EXPECT_EQ(Adresse::text(ss), "192.168.1.5:47265");

  ss = {};
  auto& v6 = reinterpret_cast<sockaddr_in6&>(ss);
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(47266);
  inet_pton(AF_INET6, "::ffff:192.168.1.5", &v6.sin6_addr);
  EXPECT_EQ(Adresse::port(ss), 47266);
  EXPECT_EQ(Adresse::text(ss), "192.168.1.5:47266");
  inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
  EXPECT_EQ(Adresse::text(ss), "fe80::1:47266");

  ss = {};
  ss.ss_family = AF_UNIX;
  EXPECT_EQ(Adresse::port(ss), 0);
  EXPECT_EQ(Adresse::text(ss), "?:0");
}

TEST(Adresse, Clocks) {
  EXPECT_GT(Adresse::jetztMilli(), 1700000000000ull);
  EXPECT_GE(Adresse::jetztMikro() / 1000, Adresse::jetztMilli() - 1);
  const auto a = Adresse::monotonNs();
  EXPECT_LE(a, Adresse::monotonNs());
}
