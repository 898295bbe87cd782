// The logging sink and the clipboard synchronisation on their own.
#include <gtest/gtest.h>

#include "SitzungsTestStuetzen.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniLeitung/Zwischenablage/Zwischenablage.h"
#include "TrelvaniLeitung/Senken/ProtokollSenke.h"

namespace {

using namespace SitzungsTest;
using namespace TrelvaniLeitung;
using namespace std::chrono_literals;
using TrelvaniFuehrung::Eingabe;

TEST(ProtokollSenke, LogsWhatArrivedWithoutKeysAndPassesFailuresOn) {
  Ereignisse log;
  Trelvani::ManualClock uhr;
  auto weiter = std::make_shared<FakeSenke>();
  auto zeiger = std::make_shared<FakeZeiger>();
  // The wall clock is pinned at 10,000 ms here, so the stamp 9,990 passed below must yield an
  // ageMs of 10.
  ProtokollSenke senke(weiter, zeiger, "log", uhr, [] { return std::uint64_t{10'000}; });

  EXPECT_TRUE(senke.spiele(Eingabe::Taste{0x41, true, 1, "geheim"}, 9'990));
  const auto key = log.letztes("rx.key");
  // The field says that a character came along, not which one; the loop below checks that the text
  // shows up in no field of the record.
  EXPECT_EQ(key.at("char"), "1");
  EXPECT_EQ(key.at("ageMs"), "10");
  for (const auto& [k, v] : key) EXPECT_EQ(v.find("geheim"), std::string::npos);

  weiter->antwort = false;
  senke.spiele(Eingabe::Taste{0x41, false, 0, std::nullopt}, 0);
  // The next sink's answer decides this: false is logged as known "0" and also counted under
  // keyUnknown, apart from the count of all keys.
  EXPECT_EQ(log.letztes("rx.key").at("known"), "0");
  EXPECT_EQ(senke.zaehler().at("keyUnknown"), 1);
  senke.spiele(Eingabe::Taste{1, true, 0, {}}, ~std::uint64_t{0});  // far future stamp: no overflow
  EXPECT_EQ(senke.zaehler().at("key"), 3);

  // Moves are summed; a button flushes them first.
  senke.spiele(Eingabe::Bewegung{1, 2}, 0);
  senke.spiele(Eingabe::Ziehen{0, 3, 4}, 0);
  EXPECT_EQ(log.anzahl("rx.move"), 0u);
  // The press is what gets the waiting sum written. The 1 from the move and the 3 from the drag
  // come out as a single dx of 4.0.
  senke.spiele(Eingabe::Maustaste{0, true, 1, 1}, 0);
  const auto namen = log.namen();
  // Stops the test before size() - 2 could wrap around on a shorter list.
  ASSERT_GE(namen.size(), 2u);
  EXPECT_EQ(namen[namen.size() - 2], "rx.move");
  EXPECT_EQ(namen.back(), "rx.button");
  EXPECT_EQ(log.letztes("rx.move").at("dx"), "4.0");
  senke.spiele(Eingabe::Bewegung{1, 1}, 0);
  uhr.advance(1s);
  senke.spiele(Eingabe::Bewegung{1, 1}, 0);
  EXPECT_EQ(log.letztes("rx.move").at("n"), "2");

  senke.spiele(Eingabe::Sondertaste{1, true, true, 0}, 0);  // auto-repeat: counted, not written
  EXPECT_EQ(log.anzahl("rx.syskey"), 0u);
  EXPECT_EQ(senke.zaehler().at("syskey"), 1);

  weiter->wirft = true;
  // The failure reaches the caller unchanged, and the input is not counted: the counter map has no
  // scroll entry at all, not one with the value 0.
  EXPECT_THROW(senke.spiele(Eingabe::Rollen{1, 1}, 0), SenkenFehler);
  EXPECT_EQ(senke.zaehler().count("scroll"), 0u);

  // The test never sets this callback, so the sink must have hooked itself into the pointer source
  // when it was built.
  zeiger->beiPositionBekannt(false, "warp");
  EXPECT_EQ(log.letztes("cursor.chain").at("mode"), "relative");
}

TEST(ProtokollSenke, WithoutANextSinkEverythingIsKnownAndLandsAtTheGivenPoint) {
  Ereignisse log;
  // Neither a next sink nor a pointer source is given, so each call below has to manage without
  // passing anything on.
  ProtokollSenke senke(nullptr, nullptr, "log");
  EXPECT_TRUE(senke.spiele(Eingabe::Taste{1, true, 0, {}}, 0));
  EXPECT_EQ(senke.fokusErhalten(std::nullopt), (TrelvaniFuehrung::Punkt{0, 0}));
  EXPECT_EQ(senke.fokusErhalten(TrelvaniFuehrung::Punkt{3, 4}), (TrelvaniFuehrung::Punkt{3, 4}));
  senke.fokusVerloren("focus-lost");
}

// Clipboard synchronisation on a hand-driven queue. Moving t fires timers but leaves mono alone,
// so the host time set by a test stands still however far the queue advances. The callbacks
// capture this, so an instance must stay where it was built.
struct Ablage {
  Trelvani::MainQueueTestDriver t;
  Ereignisse log;
  std::shared_ptr<FakeGeraet> geraet = std::make_shared<FakeGeraet>();
  std::uint64_t mono = 0;
  // Built from geraet and t.queue, so it has to stay declared after both.
  std::shared_ptr<Zwischenablage> z = Zwischenablage::make(geraet, t.queue, [this] { return mono; });
  std::vector<Trelvani::EventPacket> raus;
  // Their values don't matter: their addresses serve as the keys of two separate connections.
  int a = 0, b = 0;

  void melde(const void* wer) {
    z->melde(wer, [this](const Trelvani::EventPacket& p) { raus.push_back(p); });
  }
  void text(const std::string& s) { z->lokalGeaendert({LokaleAblage::Text{s}}); }
  std::string tx() { return log.letztes("clip.tx").at("result"); }
  std::string rx() { return log.letztes("clip.rx").at("result"); }
  // All chunks of one call share a random session id. Text of 4096 bytes fills one chunk, so 3 *
  // 4096 gives three, and for a short text front() is the whole transfer.
  std::vector<Trelvani::ClipboardChunk> stuecke(const std::string& s, Trelvani::ClipboardContentType typ =
                                                                          Trelvani::ClipboardContentType::utf8PlainText) {
    return *Trelvani::ClipboardChunk::chunks(Bytes(s.begin(), s.end()), typ, Trelvani::UUID::random());
  }
};

TEST(Zwischenablage, RefusesBeforeAHostTimeAndSuppressesEchoes) {
  Ablage x;
  x.text("a");
  EXPECT_EQ(x.tx(), "no-host");
  x.melde(&x.a);
  x.text("a");
  // A registered connection is not enough to send; the host's time has to be known too.
  EXPECT_EQ(x.tx(), "no-host-time");
  x.z->hostZeit(1000);
  x.text("a");
  EXPECT_EQ(x.tx(), "sent");
  x.text("a");
  EXPECT_EQ(x.tx(), "echo-suppressed");
  // Four local changes so far, but one packet: two were refused and the last was an echo.
  ASSERT_EQ(x.raus.size(), 1u);

  // Written from the host, copied back here: not sent; after a failed write it is.
  x.z->empfangen(x.stuecke("b").front(), 2000);
  // Reports the pending write of "b" as successful, which is what makes the same text an echo when
  // it is copied here.
  x.geraet->erledige();
  x.text("b");
  EXPECT_EQ(x.tx(), "echo-suppressed");
  x.z->empfangen(x.stuecke("c").front(), 2001);
  x.geraet->erledige(AblageFehler{"busy"});
  EXPECT_EQ(x.log.letztes("clip.rx").at("err"), "busy");
  // The same "b" that was held back above now goes out, because the failed write of "c" has ended
  // its suppression.
  x.text("b");
  EXPECT_EQ(x.tx(), "sent");

  // Older than what was sent: stale; equal stamp: accepted. Images: unsupported.
  x.z->empfangen(x.stuecke("d").front(), 1);
  // The host time was set to 1000 before anything was sent, so a stamp of 1 lies before it.
  EXPECT_EQ(x.rx(), "stale");
  // The stamp is recent enough not to be stale, which leaves the content type as the reason for
  // the refusal.
  x.z->empfangen(x.stuecke("png", Trelvani::ClipboardContentType::png).front(), 5000);
  EXPECT_EQ(x.rx(), "unsupported");
}

TEST(Zwischenablage, HostSwitchStopsTransfersAndRefusesOnceSilently) {
  Ablage x;
  x.melde(&x.a);
  x.z->hostZeit(1000);
  // Three chunks: the first leaves at once, the second after 8 ms, and the third is the one the
  // switch has to stop.
  x.text(std::string(3 * 4096, 'q'));
  EXPECT_EQ(x.raus.size(), 1u);
  x.t.advance(8ms);
  EXPECT_EQ(x.raus.size(), 2u);
  x.z->hostSchalter(false);
  x.t.advance(100ms);
  EXPECT_EQ(x.raus.size(), 2u);
  EXPECT_EQ(x.log.letztes("clip.setting").at("by"), "host");

  for (const auto& c : x.stuecke(std::string(3 * 4096, 'r'))) x.z->empfangen(c, 9000);
  // Three refused chunks of one transfer leave a single log entry, and none of them reaches the
  // device.
  EXPECT_EQ(x.log.anzahl("clip.rx"), 1u);
  EXPECT_EQ(x.rx(), "off");
  EXPECT_TRUE(x.geraet->geschrieben.empty());

  // The last connection leaving resets everything and says so.
  x.melde(&x.b);
  x.z->meldeAb(&x.a);
  // Another connection is still registered, so the host's switch stays off.
  EXPECT_FALSE(x.z->hostErlaubt());
  x.z->meldeAb(&x.b);
  EXPECT_EQ(x.log.letztes("clip.setting").at("by"), "disconnect");
  EXPECT_TRUE(x.z->hostErlaubt());
  EXPECT_FALSE(x.z->hostJetztMs());

  // A write completion that arrives after the last connection left is ignored.
  x.melde(&x.a);
  // Accepted although the reset has just dropped the host time: receiving does not need one,
  // unlike sending.
  x.z->empfangen(x.stuecke("s").front(), 9000);
  ASSERT_EQ(x.geraet->offen.size(), 1u);
  x.z->meldeAb(&x.a);
  x.geraet->erledige();
  EXPECT_EQ(x.z->geschrieben(), 0);
  // Still the one entry from the refused transfer above; the late completion adds none.
  EXPECT_EQ(x.log.anzahl("clip.rx"), 1u);
}

TEST(Zwischenablage, SecondLocalChangeAbandonsTheFirstTransfer) {
  Ablage x;
  x.melde(&x.a);
  x.z->hostZeit(1000);
  x.text(std::string(3 * 4096, 'q'));
  // No time passes between the two changes, so just the first chunk of the first text is out when
  // the second text replaces it.
  x.text(std::string(2 * 4096, 'w'));
  x.t.advance(100ms);
  ASSERT_EQ(x.raus.size(), 3u);  // 1 of the first, 2 of the second
  const auto erste = Trelvani::toClipboardChunk(x.raus[0]).sessionId;
  EXPECT_NE(Trelvani::toClipboardChunk(x.raus[1]).sessionId, erste);
  // Sequence numbers start at 0, so this is the second and last chunk of the second text.
  EXPECT_EQ(Trelvani::toClipboardChunk(x.raus[2]).seq, 1);
}

TEST(Hostuhr, FollowsForwardAndBigJumpsBack) {
  Hostuhr u;
  u.gesehen(1000, 0);
  // 1000 ms seen at 0 plus one second gives 2000; 1500 is 500 ms behind that and is ignored as
  // jitter.
  u.gesehen(1500, 1'000'000'000);  // estimate 2000: a small step back
  EXPECT_EQ(u.jetzt(1'000'000'000), 2000u);
  u.gesehen(3000, 1'000'000'000);
  EXPECT_EQ(u.jetzt(1'000'000'000), 3000u);
  u.gesehen(500, 1'000'000'000);  // 2500 ms back
  EXPECT_EQ(u.jetzt(1'000'000'000), 500u);
  // A host time of 0 is not taken over, so the estimate stays as it was.
  u.gesehen(0, 5);
  EXPECT_EQ(u.jetzt(1'000'000'000), 500u);
  // One below the maximum; adding the five seconds asked for below would wrap around to a tiny
  // time.
  u.gesehen(~std::uint64_t{0} - 1, 0);
  EXPECT_EQ(u.jetzt(5'000'000'000), ~std::uint64_t{0});  // saturates
}

}  // namespace
