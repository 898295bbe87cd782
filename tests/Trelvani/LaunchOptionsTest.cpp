/*
 * Checks how command line arguments become launch options and which of them are reported as
 * unknown or without effect. The constructor reads the whole list, program path included, and
 * leaves defaults where nothing valid was given; derived answers such as the transport and the
 * smoother mode are then asked of the finished object. The two static reports take the raw list
 * instead, so they can name arguments that left no trace in the options.
 */
#include <gtest/gtest.h>

#include "Trelvani/LaunchOptions.h"

using namespace Trelvani;
using Args = std::vector<std::string>;

namespace {
// Puts a program path in front, since the list is laid out like argv and its first entry is not an
// option.
LaunchOptions parse(Args rest) {
  rest.insert(rest.begin(), "/opt/trelvani");
  return LaunchOptions(rest);
}
// The same list for the static reports, which take the arguments themselves and not a parsed
// object.
Args withPath(Args rest) {
  rest.insert(rest.begin(), "/opt/trelvani");
  return rest;
}
}  // namespace

TEST(LaunchOptions, DefaultsAndForeignSwitches) {
  const LaunchOptions d;
  EXPECT_EQ(LaunchOptions(Args{}), d);
  EXPECT_EQ(parse({}), d);
  // Unknown switches and plain words are passed over without an error and change no option.
  EXPECT_EQ(parse({"--spiegeln", "--port=1", "plain"}), d);
  for (bool on : {d.linkHold, d.requireTrust, d.tls, d.fleetWake, d.participation, d.ruckel, d.pairingEnabled,
                  d.restoreRole, d.multiDisplay, d.fileDrag, d.fileDragBack, d.fileDropFan, d.fileDropProbe,
                  d.edgeIdlePark, d.edgeEventCheck, d.scrollListenTap, d.idleNetPacing})
    EXPECT_TRUE(on);
  for (bool off : {d.trustReset, d.trustList, d.trustSelfTest, d.ruckelNotice, d.identityShow, d.isTestMode,
                   d.connectAWDL, d.openSetup, d.multiDisplayExplicit, d.debugStall, d.diagVerbose, d.trackJumps,
                   d.edgeTest, d.hasTrustCommand()})
    EXPECT_FALSE(off);
  EXPECT_EQ(d.transport(), TransportMode::awdl);
  EXPECT_FALSE(d.forcedTransport());
  EXPECT_EQ(d.smootherMode(), LaunchOptions::SmootherMode::zeroLag);
  EXPECT_EQ(d.smootherSource(), "default");
  // Nothing recorded in a test process: the process-wide value is the defaults.
  EXPECT_TRUE(LaunchOptions::current().linkHold);
}

TEST(LaunchOptions, BooleanValueRules) {
  // The switches do not share one rule for odd values. --link-hold stays on unless the value is a
  // clear no, so "maybe" and an empty value keep it on. --file-drag is on by default too, but goes
  // off for the same two values. --pairing accepts "0" and "off" in any case, while "false" leaves
  // it on. The --ruckel-notice=0 row makes sure that a switch whose name begins with another's
  // does not set the shorter one.
  struct Case {
    const char* arg;
    bool LaunchOptions::*field;
    bool expected;
  } cases[] = {
      {"--link-hold=OFF", &LaunchOptions::linkHold, false},   {"--link-hold=no", &LaunchOptions::linkHold, false},
      {"--link-hold=", &LaunchOptions::linkHold, true},       {"--link-hold=maybe", &LaunchOptions::linkHold, true},
      {"--pairing=false", &LaunchOptions::pairingEnabled, true}, {"--pairing=Off", &LaunchOptions::pairingEnabled, false},
      {"--pairing=0", &LaunchOptions::pairingEnabled, false}, {"--file-drag=maybe", &LaunchOptions::fileDrag, false},
      {"--file-drag=", &LaunchOptions::fileDrag, false},      {"--file-drag=YES", &LaunchOptions::fileDrag, true},
      {"--restore-role=on", &LaunchOptions::restoreRole, true}, {"--ruckel-notice=1", &LaunchOptions::ruckelNotice, true},
      {"--ruckel=0", &LaunchOptions::ruckel, false},          {"--ruckel-notice=0", &LaunchOptions::ruckel, true},
      {"--debug-stall=true", &LaunchOptions::debugStall, true}, {"--diag-verbose", &LaunchOptions::diagVerbose, true},
      {"--idle-net-pacing=aus", &LaunchOptions::idleNetPacing, true},
  };
  for (const Case& c : cases) EXPECT_EQ(parse({c.arg}).*c.field, c.expected) << c.arg;

  // The last occurrence wins, and a switch without a value counts as on.
  EXPECT_TRUE(parse({"--tls=0", "--tls"}).tls);
  EXPECT_FALSE(parse({"--tls", "--tls=no"}).tls);
  auto m = parse({"--multi-display=0"});
  EXPECT_FALSE(m.multiDisplay);
  // Records that the switch was given at all, which the value alone cannot tell from a default.
  EXPECT_TRUE(m.multiDisplayExplicit);
  EXPECT_EQ(parse({"--mcp=off"}).mcp, false);
  EXPECT_EQ(parse({"--mcp"}).mcp, true);
  EXPECT_EQ(parse({"--fleet-update=x"}).fleetUpdate, false);
  EXPECT_EQ(parse({"--forward-zoom=1"}).forwardZoom, true);
}

TEST(LaunchOptions, ValuesListsAndNumbers) {
  // A repeated --trust-peer adds to the list in order, and the value starts after the first equals
  // sign, so "b=c" stays whole.
  auto o = parse({"--trust-peer=a", "--trust-peer=b=c", "--connect-wired=h"});
  EXPECT_EQ(o.trustPeers, (Args{"a", "b=c"}));
  EXPECT_TRUE(o.hasTrustCommand());
  EXPECT_FALSE(parse({"--trust-out=x"}).hasTrustCommand());
  EXPECT_TRUE(parse({"--identity-show"}).hasTrustCommand());

  // The whole value must be a number with at most one sign: "3x" and "+-2" give none. One above
  // the largest 64-bit value gives none as well, instead of being clamped or wrapping.
  struct Num {
    const char* arg;
    std::optional<std::int64_t> value;
  } nums[] = {{"--expect-clients=3", 3},       {"--expect-clients=3x", std::nullopt}, {"--expect-clients=+7", 7},
              {"--expect-clients=-2", -2},      {"--expect-clients=+-2", std::nullopt}, {"--expect-clients=", std::nullopt},
              {"--expect-clients=9223372036854775807", INT64_MAX},
              {"--expect-clients=9223372036854775808", std::nullopt}};
  for (const Num& n : nums) EXPECT_EQ(parse({n.arg}).expectClients, n.value) << n.arg;
  // The last occurrence counts even when it cannot be read, so the earlier 3 does not survive.
  EXPECT_FALSE(parse({"--expect-clients=3", "--expect-clients=x"}).expectClients);

  // Another value, or none, falls back to showing, so a mistyped word does not select rotation.
  EXPECT_EQ(parse({"--mcp-token=Neu"}).mcpTokenCommand, LaunchOptions::McpTokenMode::rotate);
  EXPECT_EQ(parse({"--mcp-token=x"}).mcpTokenCommand, LaunchOptions::McpTokenMode::show);
  EXPECT_EQ(parse({"--mcp-token"}).mcpTokenCommand, LaunchOptions::McpTokenMode::show);
  EXPECT_FALSE(parse({"--pair-sas=123456", "--hello-name=x", "--switch-drill=y"}).pairSAS);
  EXPECT_TRUE(parse({"--send-rate=tick"}).usesTickSender());
  // This value is compared with its case, unlike those of --transport and --smoother.
  EXPECT_FALSE(parse({"--send-rate=Tick"}).usesTickSender());
}

TEST(LaunchOptions, SpaceSeparatedValues) {
  auto a = parse({"--record-mouse", "path.json", "--tls=0"});
  EXPECT_EQ(a.recordMousePath, "path.json");
  EXPECT_FALSE(a.tls);
  // An argument beginning with two dashes is not taken as the path; it is still read as a switch
  // of its own, so TLS goes off.
  auto b = parse({"--record-mouse", "--tls=0"});
  EXPECT_FALSE(b.recordMousePath);
  EXPECT_FALSE(b.tls);
  EXPECT_FALSE(parse({"--record-mouse"}).recordMousePath);
  EXPECT_EQ(parse({"--auto-focus", "left"}).autoFocus, "left");
  EXPECT_EQ(parse({"--replay-mouse=x"}).replayMousePath, "x");
}

TEST(LaunchOptions, TransportAndSmoother) {
  EXPECT_EQ(parse({"--connect-wired=h"}).forcedTransport(), TransportMode::wired);
  EXPECT_EQ(parse({"--transport=WIRED"}).transport(), TransportMode::wired);
  // An unknown value still counts as a forced choice of awdl, whereas without any switch
  // forcedTransport() is empty.
  auto foo = parse({"--transport=foo"});
  EXPECT_EQ(foo.forcedTransport(), TransportMode::awdl);
  EXPECT_EQ(foo.transport(), TransportMode::awdl);

  auto direct = parse({"--smoother=Direct"});
  EXPECT_EQ(direct.smootherMode(), LaunchOptions::SmootherMode::direct);
  EXPECT_EQ(direct.smootherSource(), "flag");
  // An unknown smoother is treated as if the switch were absent: the source reads "default", not
  // "flag".
  auto fast = parse({"--smoother=fast"});
  EXPECT_EQ(fast.smootherMode(), LaunchOptions::SmootherMode::zeroLag);
  EXPECT_EQ(fast.smootherSource(), "default");
  EXPECT_EQ(transportModeFromArgument("AWDL"), TransportMode::awdl);
  EXPECT_FALSE(transportModeFromArgument("wire"));
}

TEST(LaunchOptions, Reports) {
  using I = LaunchOptions::Ineffective;
  EXPECT_EQ(LaunchOptions::unrecognized(withPath({"--bogus=1", "--tls=0", "-x"})), (Args{"--bogus"}));
  EXPECT_EQ(LaunchOptions::unrecognized(withPath({"--link-hold=0"})), (Args{"--link-hold"}));
  EXPECT_EQ(LaunchOptions::unrecognized(withPath({"--replay-mouse", "--bogus"})), Args{});
  // Repeats are reported as often as they occur, in their order.
  EXPECT_EQ(LaunchOptions::unrecognized(withPath({"--bogus", "--bogus"})), (Args{"--bogus", "--bogus"}));

  // The build kind is passed in as an argument, so one test binary can check the reports of both.
  // Lists are compared in order, and the last row shows that the order is not that of the command
  // line: --switch-drill comes first there and last in the report.
  struct Case {
    Args args;
    bool debug;
    std::vector<I> expected;
  } cases[] = {
      {{"--transport=foo"}, false, {{"--transport", "unbekannter Wert \u201Efoo\u201C \u2014 erlaubt ist awdl|wired"}}},
      {{"--smoother=fast"},
       false,
       {{"--smoother", "unbekannter Wert \u201Efast\u201C \u2014 erlaubt ist zerolag|direct; es bleibt bei zerolag"}}},
      {{"--transport=AWDL", "--connect-wired=h"},
       false,
       {{"--transport=awdl", "wird von --connect-wired \u00FCberstimmt (Kabelmodus)"}}},
      {{"--transport=wired"},
       false,
       {{"--transport=wired",
         "ohne --connect-wired=<host> wird kein Peer gefunden (Discovery \u00FCber Kabel fehlt, E-2)"}}},
      {{"--edge-test"}, false, {{"--edge-test", "wirkt nur zusammen mit --replay-mouse"}}},
      {{"--edge-test", "--replay-mouse=x"}, false, {}},
      {{"--pair-sas=1"}, false,
       {{"--pair-sas", "nur in Debug-Builds \u00FCbersetzt \u2014 dieses Binary koppelt nicht kopflos"}}},
      {{"--pair-sas=1"}, true, {}},
      {{"--switch-drill=1", "--test-local-input-at=3", "--hello-name=x"},
       false,
       {{"--test-local-input-at", "entfernt (E18) \u2014 es gibt keinen Testeingang mehr"},
        {"--hello-name", "nur in Debug-Builds \u00FCbersetzt \u2014 das Hello tr\u00E4gt den eigenen Namen"},
        {"--switch-drill", "nur in Debug-Builds \u00FCbersetzt \u2014 keine Wechsel nach Zeitplan"}}},
  };
  // A row needs at least one argument, because the failure message reads the first.
  for (const Case& c : cases) EXPECT_EQ(LaunchOptions::ineffective(withPath(c.args), c.debug), c.expected) << c.args[0];
}
