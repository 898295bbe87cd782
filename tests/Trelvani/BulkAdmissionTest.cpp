/*
 * Checks two decisions about incoming bulk channels: whether a deferred connection is admitted,
 * and whether it displaces a channel or dial of our own. Both are pure functions of pins, roles
 * and ages, so tables of plain values drive them without a socket. Each row's name is printed when
 * its verdict differs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "Trelvani/Network/BulkAdmissionRule.h"
#include "Trelvani/Host/Network/BulkChannelRace.h"

using namespace Trelvani;
using Crypto::Bytes;
using Role = HelloBodyV2::ChannelRole;
using Reason = BulkAdmissionRule::RejectReason;
using Verdict = BulkAdmissionRule::Verdict;

TEST(BulkAdmissionRule, DeferredConnectionInRuleOrder) {
  const Bytes pin(32, 0x11), other(32, 0x22), shortPin(31, 0x11);
  const auto verifies = [](Crypto::ByteView) { return true; };
  const auto never = [](Crypto::ByteView) { return false; };
  struct Case {
    std::string name;
    std::optional<Role> role;
    std::optional<Bytes> peer;
    bool verified;
    std::optional<Bytes> matched;
    Verdict expected;
  };
  // Several rows break more than one rule or carry otherwise good data, which fixes the order of
  // the checks. The 31-byte pin comes with a verifier that says yes and is still refused for its
  // pin, so length counts before verification. A verified control needs no matched pin; without
  // verification, a foreign matched pin gives pin and a missing or equal one gives nocontrol.
  const Case cases[] = {
      {"no authenticated role", std::nullopt, pin, true, pin, Verdict::reject(Reason::role)},
      {"second control", Role::control, pin, true, pin, Verdict::reject(Reason::dup)},
      {"no peer pin", Role::bulk, std::nullopt, true, pin, Verdict::reject(Reason::pin)},
      {"31-byte pin", Role::bulk, shortPin, true, shortPin, Verdict::reject(Reason::pin)},
      {"verified control", Role::bulk, pin, true, std::nullopt, Verdict::acceptBulk()},
      {"no matched control", Role::bulk, pin, false, std::nullopt, Verdict::reject(Reason::nocontrol)},
      {"another host's control", Role::bulk, pin, false, other, Verdict::reject(Reason::pin)},
      {"own control not verified", Role::bulk, pin, false, pin, Verdict::reject(Reason::nocontrol)},
  };
  for (const auto& c : cases) {
    // An absent pin has to stay nullopt rather than turn into an empty view, or the "no peer pin"
    // row would test a pin of wrong length instead.
    std::optional<Crypto::ByteView> peer, matched;
    if (c.peer) peer = Crypto::ByteView(*c.peer);
    if (c.matched) matched = Crypto::ByteView(*c.matched);
    // The two lambdas have different types; wrapping one gives the conditional a single type the
    // other converts to.
    const auto verdict = BulkAdmissionRule::deferredConnection(
        c.role, peer, c.verified ? BulkAdmissionRule::VerifiedControl(verifies) : never, matched);
    EXPECT_EQ(verdict, c.expected) << c.name;
  }
  EXPECT_EQ(BulkAdmissionRule::controlPath(Role::bulk), Verdict::reject(Reason::nocontrol));
  EXPECT_EQ(BulkAdmissionRule::controlPath(Role::control), std::nullopt);
  EXPECT_EQ(code(Reason::nocontrol), "nocontrol");
  EXPECT_EQ(code(Reason::gate), "gate");
}

TEST(BulkChannelRace, SmallerPinWinsAndOwnDialKeepsItsGrace) {
  using Existing = BulkChannelRace::Existing;
  using Outcome = BulkChannelRace::Outcome;
  const Bytes low(32, 0x10), high(32, 0x20);
  // These 31 bytes equal the start of low, so the shorter pin sorts first.
  Bytes prefix(low.begin(), low.end() - 1);
  struct Case {
    std::string name;
    Existing existing;
    const Bytes& local;
    const Bytes& peer;
    Outcome expected;
  };
  // An age of 1.9 keeps our own channel and 2.0 gives it up, so the limit itself is outside the
  // grace. A NaN age has to count as inside it: a test for age >= 2.0 is false for NaN and keeps
  // the channel, while one for age < 2.0 would drop it.
  const Case cases[] = {
      {"nothing open", Existing::none(), low, high, Outcome::acceptIncoming},
      {"dialling, peer first", Existing::dialing(), high, low, Outcome::acceptIncoming},
      {"dialling, peer second", Existing::dialing(), low, high, Outcome::rejectIncoming},
      {"dialling, equal pins", Existing::dialing(), low, low, Outcome::rejectIncoming},
      {"dialling, peer pin a proper prefix", Existing::dialing(), low, prefix, Outcome::acceptIncoming},
      {"own young channel, peer second", Existing::open(true, 1.9), low, high, Outcome::rejectIncoming},
      {"own channel past grace", Existing::open(true, 2.0), low, high, Outcome::acceptIncoming},
      {"own channel, age not a number", Existing::open(true, std::nan("")), low, high, Outcome::rejectIncoming},
      {"own young channel, peer first", Existing::open(true, 0.5), high, low, Outcome::acceptIncoming},
      {"peer's young channel", Existing::open(false, 0.5), low, high, Outcome::acceptIncoming},
  };
  for (const auto& c : cases) EXPECT_EQ(BulkChannelRace::incoming(c.existing, c.local, c.peer), c.expected) << c.name;

  EXPECT_TRUE(BulkChannelRace::ownDialCompleted(false));
  EXPECT_FALSE(BulkChannelRace::ownDialCompleted(true));
  EXPECT_EQ(Existing::open(true, 1.0), Existing::open(true, 1.0));
  EXPECT_NE(Existing::open(true, 1.0), Existing::open(false, 1.0));
  EXPECT_NE(Existing::none(), Existing::dialing());
}
