/*
 * Checks how a further connection is judged while a control connection may already stand: it is
 * logged as deferred, its hello is read, and it ends with one reject line and a reason. Aufbau
 * starts a Zweitverbindung on a test queue with a hand-driven clock and collects its log lines,
 * close calls and end notices. The tests then feed it hello bytes, let time pass or report the
 * line as closed. What they share is the rule that a verdict falls once and leaves no timer
 * behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/Protokollrekorder.h"
#include "Trelvani/Protocol/HelloV2Handshake.h"
#include "Trelvani/Runtime/MainQueue.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"
#include "TrelvaniLeitung/Verbindung/Annahme.h"
#include "TrelvaniLeitung/Verbindung/Zweitverbindung.h"

using namespace TrelvaniLeitung;
using Trelvani::Crypto::Bytes;
using Grund = Zweitverbindung::Grund;
using Role = Trelvani::HelloBodyV2::ChannelRole;
using namespace std::chrono_literals;

namespace {

// Each pin is one repeated byte, so a log line shows at once whose it is: the log carries 16 hex
// digits, and sixteen times "a" means the host.
const Bytes kHostPin(32, 0xAA), kOtherHostPin(32, 0xBB), kClientPin(32, 0xCC), kExporter(32, 0x5E);

SitzungsRechner rechner() { return {"PC", "42", Bytes(65, 4)}; }

// The channel as the client sees it: its own pin first, then the host's. hostHello() names them
// the other way round, and both must use the same exporter value for the hello's tag to verify.
SitzungsKanal kanal(Bytes exporter = kExporter) {
  return {Trelvani::Crypto::SecretBytes(exporter), kClientPin, kHostPin, "TLSv1.3", "192.168.1.20:50000"};
}

// The hello a host sends on its second connection.
Bytes hostHello(Role role, Bytes exporter = kExporter) {
  Trelvani::HelloV2Configuration c;
  c.role = Trelvani::HelloV2Configuration::Role::initiator;
  c.deviceId = Trelvani::UUID::random();
  c.deviceName = "Mac";
  c.channelRole = role;
  c.capabilities = {Trelvani::HelloBodyV2::CapabilityFlags::udpAEAD | Trelvani::HelloBodyV2::CapabilityFlags::bulk};
  c.offerSigPubKey = Bytes(65, 4);
  c.binding = Trelvani::HelloV2ChannelBinding{Trelvani::Crypto::SecretBytes(exporter), kHostPin, kClientPin};
  c.build = "7";
  Trelvani::HelloV2Handshake h(std::move(c));
  return h.start().bytes;
}

// The callbacks write into getrennt and enden through `this`, and the connection holds a timer on
// the driver's queue. zweit is therefore the last member: it is destroyed first, while all it
// refers to still exists.
struct Aufbau {
  Trelvani::MainQueueTestDriver driver;
  TestSupport::Protokollrekorder mitschrift{TestSupport::Protokollrekorder::prozessprotokoll};
  std::vector<std::string> getrennt;
  std::vector<std::pair<Grund, std::optional<std::string>>> enden;
  std::unique_ptr<Zweitverbindung> zweit;

  explicit Aufbau(std::optional<Bytes> stehenderPin = kHostPin, SitzungsRechner r = rechner()) {
    zweit = std::make_unique<Zweitverbindung>(
        driver.queue, r, kanal(), [this](const Leitungsende& g) { getrennt.push_back(g.text()); },
        Zweitverbindung::standardFrist, stehenderPin);
    // Set before starte(), because a start that fails ends the connection within that very call; a
    // handler set later would miss the end.
    zweit->beiEnde = [this](Grund g, const std::optional<std::string>& n) { enden.emplace_back(g, n); };
    zweit->starte();
  }
};

}  // namespace

// When the first argument is false the second does not matter. Only when the first is true does
// the second choose between a second connection and a refusal.
TEST(Annahme, FirstDecisionOnAReadyConnection) {
  EXPECT_EQ(Annahme::urteile(false, false), Annahme::kontrolle());
  EXPECT_EQ(Annahme::urteile(false, true), Annahme::kontrolle());
  EXPECT_EQ(Annahme::urteile(true, true), Annahme::zweitverbindung());
  EXPECT_EQ(Annahme::urteile(true, false), Annahme::abweisen(Grund::gate));
}

TEST(Zweitverbindung, HelloIsJudgedAndTheConnectionClosed) {
  struct Case {
    std::string name;
    Bytes hello;
    std::optional<Bytes> stehenderPin;
    std::string why;
    std::optional<std::string> detail;
    std::optional<std::string> dev;  // nothing: the address
  };
  // Role and pin decide only once the hello verifies. An unknown control pin is treated like a
  // matching one, so `pin` needs a known pin that differs. In the last two cases no name could be
  // read from a verified hello, so the log falls back to the address and the end notice carries no
  // name.
  const Case cases[] = {
      {"bulk from the control's host", hostHello(Role::bulk), kHostPin, "nocontrol", std::nullopt, "Mac"},
      {"bulk without a known control pin", hostHello(Role::bulk), std::nullopt, "nocontrol", std::nullopt, "Mac"},
      {"bulk while another host's control stands", hostHello(Role::bulk), kOtherHostPin, "pin", std::nullopt, "Mac"},
      {"a second control", hostHello(Role::control), kHostPin, "dup", std::nullopt, "Mac"},
      {"hello under another exporter value", hostHello(Role::bulk, Bytes(32, 1)), kHostPin, "role", "badTag",
       std::nullopt},
      {"a stream packet instead of a hello", Bytes{0x54, 0x51, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kHostPin,
       "role", "noHello", std::nullopt},
  };
  for (const auto& c : cases) {
    Aufbau a(c.stehenderPin);
    // The clock started with starte() in Aufbau, so the reject line must report these 1500 ms as
    // its age.
    a.driver.advance(1500ms);
    a.zweit->empfange(c.hello);
    const auto rejects = a.mitschrift.zeilen("bulk.reject");
    ASSERT_EQ(rejects.size(), 1u) << c.name;
    const auto& f = rejects[0];
    EXPECT_EQ(f.at("why"), c.why) << c.name;
    EXPECT_EQ(f.at("dev"), c.dev.value_or("192.168.1.20:50000")) << c.name;
    EXPECT_EQ(f.at("pin"), "aaaaaaaaaaaaaaaa") << c.name;
    EXPECT_EQ(f.at("ms"), "1500") << c.name;
    EXPECT_EQ(f.count("detail") ? std::optional(f.at("detail")) : std::nullopt, c.detail) << c.name;
    EXPECT_EQ(a.getrennt, std::vector<std::string>{"second-" + c.why}) << c.name;
    ASSERT_EQ(a.enden.size(), 1u) << c.name;
    EXPECT_EQ(a.enden[0].second, c.dev) << c.name;
    EXPECT_EQ(a.zweit->urteil(), a.enden[0].first) << c.name;

    // Judged once: later bytes, the deadline and an end notice change nothing.
    a.zweit->empfange(c.hello);
    // Twice the 10 s deadline: a timer that survived the verdict would fire here and add a second
    // reject line.
    a.driver.advance(20s);
    a.zweit->leitungBeendet(Endgrund::leitungZu);
    EXPECT_EQ(a.mitschrift.zeilen("bulk.reject").size(), 1u) << c.name;
    EXPECT_EQ(a.getrennt.size(), 1u) << c.name;
    EXPECT_EQ(a.enden.size(), 1u) << c.name;
  }
}

TEST(Zweitverbindung, StartLogsTheDeferral) {
  Aufbau a;
  const auto bulk = a.mitschrift.mitPraefix("bulk.");
  ASSERT_FALSE(bulk.empty());
  const auto& erste = bulk.front();
  EXPECT_EQ(erste.name, "bulk.defer");
  EXPECT_EQ(erste.felder, (Protokoll::Felder{{"dev", "192.168.1.20:50000"}, {"pin", "aaaaaaaaaaaaaaaa"}, {"why", "duplicate"}}));
}

TEST(Zweitverbindung, NoHelloWithinTheDeadline) {
  Aufbau a;
  a.zweit->empfange(Bytes{0x48});  // a hello begun, never finished
  // One millisecond short of the deadline nothing may be decided; the next one makes it 10000 ms,
  // and the verdict falls at exactly that moment. The single byte received does not extend the
  // time.
  a.driver.advance(9999ms);
  EXPECT_TRUE(a.mitschrift.zeilen("bulk.reject").empty());
  EXPECT_FALSE(a.zweit->urteil());
  a.driver.advance(1ms);
  const auto rejects = a.mitschrift.zeilen("bulk.reject");
  ASSERT_EQ(rejects.size(), 1u);
  EXPECT_EQ(rejects[0].at("why"), "role");
  EXPECT_EQ(rejects[0].at("detail"), "timeout");
  EXPECT_EQ(rejects[0].at("ms"), "10000");
  EXPECT_EQ(a.getrennt, std::vector<std::string>{"second-role"});
}

TEST(Zweitverbindung, PeerClosesFirst) {
  Aufbau a;
  a.zweit->leitungBeendet(Endgrund::leitungZu);
  const auto rejects = a.mitschrift.zeilen("bulk.reject");
  ASSERT_EQ(rejects.size(), 1u);
  EXPECT_EQ(rejects[0].at("why"), "role");
  EXPECT_EQ(rejects[0].at("detail"), "closed");
  EXPECT_TRUE(a.getrennt.empty());  // already closed: no second close
  a.driver.advance(20s);
  EXPECT_EQ(a.mitschrift.zeilen("bulk.reject").size(), 1u);
}

TEST(Zweitverbindung, HelloThatCannotStart) {
  // The failure happens inside the constructor of Aufbau, in starte(), so the reject line and the
  // close are already there when the body begins.
  Aufbau a(kHostPin, SitzungsRechner{"PC", "42", Bytes(64, 4)});  // not a 65-byte point
  const auto rejects = a.mitschrift.zeilen("bulk.reject");
  ASSERT_EQ(rejects.size(), 1u);
  EXPECT_EQ(rejects[0].at("detail"), "hello-start");
  EXPECT_EQ(a.getrennt, std::vector<std::string>{"second-role"});
  EXPECT_FALSE(a.driver.queue.nextDue());  // no deadline left behind
}

TEST(Zweitverbindung, DroppedBeforeTheVerdictLeavesNoTimer) {
  Aufbau a;
  EXPECT_TRUE(a.driver.queue.nextDue());
  // The destructor must take the deadline off the queue; otherwise it would later run for an
  // object that is gone.
  a.zweit.reset();
  EXPECT_FALSE(a.driver.queue.nextDue());
}

TEST(Zweitverbindung, ObjectDroppedFromItsOwnCloseCallback) {
  Trelvani::MainQueueTestDriver driver;
  TestSupport::Protokollrekorder mitschrift{TestSupport::Protokollrekorder::prozessprotokoll};
  std::unique_ptr<Zweitverbindung> zweit;
  // The close callback destroys the connection while its empfange() is still on the stack. The
  // reject line must therefore come out all the same, and after the callback no member may be
  // touched any more.
  zweit = std::make_unique<Zweitverbindung>(driver.queue, rechner(), kanal(),
                                            [&](const Leitungsende&) { zweit.reset(); }, 10.0, kHostPin);
  zweit->starte();
  zweit->empfange(hostHello(Role::bulk));
  EXPECT_FALSE(zweit);
  EXPECT_EQ(mitschrift.zeilen("bulk.reject").size(), 1u);
}
