#include <gtest/gtest.h>

#include <vector>

#include "TrelvaniLeitung/Protokoll/Adresse.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

using namespace TrelvaniLeitung;

TEST(Protokoll, MirrorLineFormat) {
  EXPECT_EQ(Protokoll::spiegelzeile("app.start", {}), "app.start \n");
  // A value with a blank reads as one field, quoted; a quote in it cannot
  // end the quoting nor start a field of its own.
  EXPECT_EQ(Protokoll::spiegelzeile("x", {{"b", "2"}, {"a", "x y"}}), "x a=\"x y\" b=2\n");
  EXPECT_EQ(Protokoll::spiegelzeile("x", {{"a", "1\" ok=1"}, {"b", "\"q"}, {"c", ""}}),
            "x a=\"1\\x22 ok=1\" b=\"\\x22q\" c=\n");
  // A host-supplied value cannot start a line of its own.
  EXPECT_EQ(Protokoll::spiegelzeile("tls.peer", {{"name", "evil\napp.exit \rx"}}),
            "tls.peer name=\"evil app.exit \\x0Dx\"\n");
}

// Whatever a caller passes, the mirror line keeps its bound: one cut value.
TEST(Protokoll, TheMirrorCutsALongValue) {
  testing::internal::CaptureStderr();
  Protokoll::setzeSpiegeln(true);
  Protokoll::ereignis("cmd.line", {{"text", std::string(10u << 20, 'a')}, {"z", "1"}});
  Protokoll::setzeSpiegeln(false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "cmd.line text=" + std::string(1024, 'a') + "\xE2\x80\xA6[gek\xC3\xBCrzt,n=10485760] z=1\n");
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

// A flood of one event does not flood the console: the mirror keeps to the
// file's coalescing (50 lines per code in 10 s, then one summary).
TEST(Protokoll, TheMirrorIsCoalescedLikeTheFile) {
  testing::internal::CaptureStderr();
  Protokoll::setzeSpiegeln(true);
  for (int i = 0; i < 60; ++i) Protokoll::ereignis("flood.probe", {{"i", std::to_string(i)}});
  Protokoll::leeren();
  Protokoll::setzeSpiegeln(false);
  const std::string err = testing::internal::GetCapturedStderr();
  std::vector<std::string> zeilen;
  for (std::size_t a = 0, e; (e = err.find('\n', a)) != std::string::npos; a = e + 1) zeilen.push_back(err.substr(a, e - a));
  ASSERT_EQ(zeilen.size(), 51u) << err;
  EXPECT_EQ(zeilen[0], "flood.probe i=0");
  EXPECT_EQ(zeilen[49], "flood.probe i=49");
  EXPECT_TRUE(zeilen[50].starts_with("log.coalesced code=flood.probe n=10 s=")) << zeilen[50];
}

TEST(Adresse, TextAndPortOfEachFamily) {
  using Trelvani::SocketAddress;
  EXPECT_EQ(Adresse::text(SocketAddress::ipv4({192, 168, 1, 5}, 47265)), "192.168.1.5:47265");

  auto v6 = SocketAddress::fromNumeric("::ffff:192.168.1.5", 47266).value();
  EXPECT_EQ(Adresse::port(v6), 47266);
  EXPECT_EQ(Adresse::text(v6), "192.168.1.5:47266");
  v6 = SocketAddress::fromNumeric("fe80::1", 47266).value();
  EXPECT_EQ(Adresse::text(v6), "[fe80::1]:47266");
  v6 = SocketAddress::fromNumeric("fd00:64::1", 40648).value();
  EXPECT_EQ(Adresse::text(v6), "[fd00:64::1]:40648");

  SocketAddress fremd;  // another family: no port even where one is set
  fremd.port = 47266;
  EXPECT_EQ(Adresse::port(fremd), 0);
  EXPECT_EQ(Adresse::text(fremd), "?:0");
}

TEST(Adresse, Clocks) {
  EXPECT_GT(Adresse::jetztMilli(), 1700000000000ull);
  EXPECT_GE(Adresse::jetztMikro() / 1000, Adresse::jetztMilli() - 1);
  const auto a = Adresse::monotonNs();
  EXPECT_LE(a, Adresse::monotonNs());
}
