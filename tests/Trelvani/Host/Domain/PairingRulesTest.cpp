/*
 * Checks how a pairing is refused, announced, renewed and shown, how peer platforms are read, and
 * how the host asks for the pairing code. The rule tests pass flags and states straight in and
 * keep nothing between calls. The prompt tests run through a rig: ask puts the question, the queue
 * is then driven by hand, and only afterwards are the collected answers and log entries compared.
 * The inline presenter is shared by all prompts, so each rig clears it when it goes.
 */
#include <gtest/gtest.h>


#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "Trelvani/Host/Domain/PairingProgress.h"
#include "Trelvani/Domain/PeerPlatform.h"
#include "Trelvani/Domain/SetupMacRow.h"
#include "Trelvani/Host/PairingPrompt.h"

using namespace Trelvani;
using Trust = OneSidedPairingRule::PeerTrust;
using Rejection = OneSidedPairingRule::Rejection;
using State = SetupMacRow::State;

TEST(OneSidedPairingRule, RefusalsAnnouncementsAndCodes) {
  // Only a caller whose key is known to be missing is refused.
  EXPECT_TRUE(OneSidedPairingRule::refusesCaller(true, Trust::unknown, true, true));
  // Trust that cannot be read is not the same as an unknown key. Refusing here would turn a failed
  // lookup into a rejected peer.
  EXPECT_FALSE(OneSidedPairingRule::refusesCaller(true, Trust::unavailable, true, true));
  EXPECT_FALSE(OneSidedPairingRule::refusesCaller(false, Trust::unknown, true, true));
  EXPECT_FALSE(OneSidedPairingRule::refusesCaller(true, Trust::unknown, false, true));
  // A pairing dial or an incoming call never announces a paired call.
  EXPECT_TRUE(OneSidedPairingRule::announcesPairedCall(true, true, false, Trust::known));
  EXPECT_FALSE(OneSidedPairingRule::announcesPairedCall(true, true, true, Trust::known));
  EXPECT_FALSE(OneSidedPairingRule::announcesPairedCall(false, true, false, Trust::known));
  EXPECT_TRUE(OneSidedPairingRule::announcesPairingDial(true, true, true));
  EXPECT_FALSE(OneSidedPairingRule::announcesPairingDial(true, false, true));
  EXPECT_TRUE(OneSidedPairingRule::skipsRemovedCaller(true, false));
  EXPECT_FALSE(OneSidedPairingRule::skipsRemovedCaller(true, true));
  EXPECT_TRUE(OneSidedPairingRule::offersRenewal(true, true, false, true));
  EXPECT_FALSE(OneSidedPairingRule::offersRenewal(true, true, true, true));
  // The code is shown for unknown peers, for renewals of known ones, never when trust cannot be told.
  EXPECT_TRUE(OneSidedPairingRule::hostShowsCode(Trust::unknown, false));
  EXPECT_TRUE(OneSidedPairingRule::hostShowsCode(Trust::known, true));
  EXPECT_FALSE(OneSidedPairingRule::hostShowsCode(Trust::known, false));
  EXPECT_FALSE(OneSidedPairingRule::hostShowsCode(Trust::unavailable, true));

  // Of the states tried here, only these two give way to a pending renewal. The others keep their
  // row, and renewPairing maps to itself, so applying the rule twice changes nothing.
  for (State s : {State::pairedReady, State::pairedAway})
    EXPECT_EQ(OneSidedPairingRule::rowState(s, true), State::renewPairing);
  for (State s : {State::connected, State::pairedHost, State::ready, State::renewPairing}) {
    EXPECT_EQ(OneSidedPairingRule::rowState(s, true), s);
    EXPECT_EQ(OneSidedPairingRule::rowState(s, false), s);
  }
  EXPECT_EQ(OneSidedPairingRule::rowState(State::pairedAway, false), State::pairedAway);
}

TEST(PairingRenewalRule, ClassifiesAndPacesAutomaticStarts) {
  // The first flag outranks the second: with both set the answer is hostUnknown, not newKey.
  EXPECT_EQ(PairingRenewalRule::classify(true, true), Rejection::hostUnknown);
  EXPECT_EQ(PairingRenewalRule::classify(false, true), Rejection::newKey);
  EXPECT_EQ(PairingRenewalRule::classify(false, false), Rejection::tlsTrust);
  EXPECT_EQ(rawValue(Rejection::newKey), "new-key");

  EXPECT_TRUE(PairingRenewalRule::hostStartsByItself(Rejection::newKey, true, false, std::nullopt, 0));
  // Automatic starts are 600 seconds apart. 1599 is 599 seconds after the last start at 1000 and
  // too early, 1600 is just enough; without an earlier start there is no wait.
  EXPECT_FALSE(PairingRenewalRule::hostStartsByItself(Rejection::newKey, true, false, 1000.0, 1599.0));
  EXPECT_TRUE(PairingRenewalRule::hostStartsByItself(Rejection::newKey, true, false, 1000.0, 1600.0));
  EXPECT_FALSE(PairingRenewalRule::hostStartsByItself(Rejection::newKey, true, true, std::nullopt, 0));
  EXPECT_FALSE(PairingRenewalRule::hostStartsByItself(Rejection::newKey, false, false, std::nullopt, 0));
  // No earlier start and a huge clock value rule out pacing as the cause, so the refusal comes
  // from the rejection kind alone.
  for (Rejection r : {Rejection::tlsTrust, Rejection::hostUnknown})
    EXPECT_FALSE(PairingRenewalRule::hostStartsByItself(r, true, false, std::nullopt, 1e9));
  EXPECT_TRUE(PairingRenewalRule::clientShowsCard(true, true, true, true));
  EXPECT_FALSE(PairingRenewalRule::clientShowsCard(true, true, false, true));
}

TEST(PairingProgress, MachineBusyAndFailureWords) {
  EXPECT_EQ((PairingProgress{PairingProgress::Code{"mac-1", "012345", true}}.mac()), "mac-1");
  EXPECT_EQ(PairingProgress{}.mac(), std::nullopt);
  EXPECT_TRUE(PairingProgress{PairingProgress::Dialing{"m"}}.isBusy());
  EXPECT_TRUE(PairingProgress{PairingProgress::WaitingForOther{"m"}}.isBusy());
  // Paired and Failed are end results, so they no longer count as busy although they still name a
  // machine.
  EXPECT_FALSE(PairingProgress{PairingProgress::Paired{"m"}}.isBusy());
  EXPECT_FALSE((PairingProgress{PairingProgress::Failed{"m", PairingFailure::lost}}.isBusy()));
  EXPECT_EQ(pairingFailure("busy"), PairingFailure::busy);
  // These words are matched exactly, unlike the platform words, which ignore case and outer
  // blanks.
  EXPECT_EQ(pairingFailure("Busy"), std::nullopt);
  EXPECT_EQ(pairingFailure("not-ready"), PairingFailure::notReady);
}

TEST(PeerPlatform, WireAdvertisedUnknownAndLogTexts) {
  using namespace PeerPlatforms;
  EXPECT_EQ(peerPlatformFromWire(" Linux\n"), PeerPlatform::linux);
  // An unrecognized, empty or absent word is read as mac.
  for (std::optional<std::string_view> w : {std::optional<std::string_view>("ubuntu"),
                                            std::optional<std::string_view>(""), std::optional<std::string_view>()})
    EXPECT_EQ(peerPlatformFromWire(w), PeerPlatform::mac);
  // A named mac gives the same empty result as no word at all; only a foreign platform comes back.
  EXPECT_EQ(advertised("macos"), std::nullopt);
  EXPECT_EQ(advertised("WINDOWS"), PeerPlatform::windows);
  EXPECT_EQ(advertised(std::nullopt), std::nullopt);
  EXPECT_TRUE(isUnknownWireValue("freebsd"));
  EXPECT_FALSE(isUnknownWireValue("  MacOS "));
  // Empty or absent text means nothing was said, which must stay distinct from a word that was not
  // recognized.
  EXPECT_FALSE(isUnknownWireValue(""));
  EXPECT_FALSE(isUnknownWireValue(std::nullopt));
  // The token keeps lowercase ASCII letters and digits and stops after 16, which cuts "noble" to
  // "nob". "?" means nothing usable was left, "-" that there was no text.
  EXPECT_EQ(logToken("Ubuntu 24.04 LTS (Noble)"), "ubuntu2404ltsnob");
  EXPECT_EQ(logToken("!!!"), "?");
  EXPECT_EQ(logToken("Éire"), "ire");
  EXPECT_EQ(logToken(std::nullopt), "-");
  // Duplicates collapse and mac entries do not count. Two different foreign platforms give the
  // general word, and a list with only mac falls back to "linux-only".
  EXPECT_EQ(onlyReason({PeerPlatform::mac, PeerPlatform::linux, PeerPlatform::linux}), "linux-only");
  EXPECT_EQ(onlyReason({PeerPlatform::windows}), "windows-only");
  EXPECT_EQ(onlyReason({PeerPlatform::linux, PeerPlatform::windows}), "foreign-only");
  EXPECT_EQ(onlyReason({PeerPlatform::mac}), "linux-only");
  EXPECT_EQ(peerPlatformFromRaw("windows"), PeerPlatform::windows);
  EXPECT_EQ(peerPlatformFromRaw("Windows"), std::nullopt);
  EXPECT_EQ(marker(PeerPlatform::windows), "Windows");
  EXPECT_EQ(symbolName(PeerPlatform::mac), std::nullopt);

  SetupMacRow row{"build", {}, State::ready, PeerPlatform::linux};
  EXPECT_FALSE(row.isPaired());
  row.state = State::renewPairing;
  EXPECT_TRUE(row.isPaired());
  // No argument gives no platform, even though the row holds linux. A mac argument yields to the
  // row's own value, while a foreign one replaces it.
  EXPECT_EQ(row.platform(std::nullopt), std::nullopt);
  EXPECT_EQ(row.platform(PeerPlatform::mac), PeerPlatform::linux);
  EXPECT_EQ(row.platform(PeerPlatform::windows), PeerPlatform::windows);
}

namespace {

// Member order matters: the log needs the folder and the recorder needs the log, and destruction
// runs the other way round. The answer callback captures this, so the rig must outlive the queue
// run.
struct PromptRig {
  TestSupport::TempDir dir;
  DiagLog log{dir.path()};
  TestSupport::Protokollrekorder protokoll{log};
  MainQueueTestDriver driver;
  std::vector<PairingPrompt::Answer> answers;
  PairingPrompt::Offer offer{"Annas Mac", std::vector<std::uint8_t>(32, 0xAB), "042917", true};

  void ask(std::optional<std::string> flag, bool testMode = false) {
    PairingPrompt::ask(offer, flag, testMode, [this](const PairingPrompt::Answer& a) { answers.push_back(a); },
                       driver.queue, log);
  }
  // A presenter may capture locals of its block by reference; left in place, it would be called by
  // a later prompt after those are gone.
  ~PromptRig() { PairingPrompt::setInlinePresenter(nullptr); }
};

PairingPrompt::Answer digits(std::string d) { return {PairingPrompt::Answer::Digits{std::move(d)}}; }

}  // namespace

TEST(PairingPrompt, HeadlessAnswersArriveOnTheMainQueueAndTheKeywordNeedsTestMode) {
  PromptRig rig;
  rig.ask(PairingPrompt::headlessMatchToken(), true);
  rig.ask("123456");
  // An empty flag is still a given answer, unlike nullopt, which sends the question to the
  // presenter.
  rig.ask("");
  // Outside test mode the keyword is only a wrong code.
  rig.ask(PairingPrompt::headlessMatchToken(), false);
  // Nothing may arrive before the queue runs, so a caller is never answered from inside its own
  // ask.
  EXPECT_TRUE(rig.answers.empty());
  rig.driver.runUntilIdle();
  ASSERT_EQ(rig.answers.size(), 4u);
  EXPECT_EQ(rig.answers[0], digits("042917"));
  EXPECT_EQ(rig.answers[1], digits("123456"));
  EXPECT_EQ(rig.answers[2], digits(""));
  EXPECT_EQ(rig.answers[3], digits(PairingPrompt::headlessMatchToken()));
  const auto all = rig.protokoll.alle();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(rig.protokoll.anzahl("pair.prompt.shown"), 4u);
  EXPECT_EQ(all[0].felder.at("mode"), "headless");
  EXPECT_EQ(all[0].felder.at("dir"), "in");
  // 16 hex digits stand for 8 of the 32 key bytes, so the log holds a shortened form.
  EXPECT_EQ(all[0].felder.at("pin"), "abababababababab");
  // Every field of every entry is searched, including those of the first question, whose answer is
  // the real code.
  for (const auto& e : all) {
    for (const auto& [key, value] : e.felder)
      EXPECT_EQ(value.find("042917"), std::string::npos) << "the code reached the log: " << e.name << " " << key;
  }
}

TEST(PairingPrompt, PresenterTakesTheQuestionOrItIsDeclined) {
  {
    PromptRig rig;
    rig.ask(std::nullopt, true);
    rig.driver.runUntilIdle();
    ASSERT_EQ(rig.answers.size(), 1u);
    EXPECT_EQ(rig.answers[0], (PairingPrompt::Answer{PairingPrompt::Answer::Declined{"no-window"}}));
    EXPECT_EQ(rig.protokoll.namen(), (std::vector<std::string>{"pair.prompt.shown", "pair.prompt.dismissed"}));
    EXPECT_EQ(rig.protokoll.feld("pair.prompt.shown", "mode"), "test");
    EXPECT_EQ(rig.protokoll.feld("pair.prompt.dismissed", "why"), "no-window");
  }
  {
    PromptRig rig;
    // Returning false means the presenter did not take the question. It must then be declined, or
    // the caller would wait for an answer nobody gives.
    PairingPrompt::setInlinePresenter([](const PairingPrompt::Offer&, PairingPrompt::Completion) { return false; });
    rig.ask(std::nullopt);
    rig.driver.runUntilIdle();
    ASSERT_EQ(rig.answers.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<PairingPrompt::Answer::Declined>(rig.answers[0].value));
  }
  {
    PromptRig rig;
    PairingPrompt::Completion held;
    PairingPrompt::setInlinePresenter([&](const PairingPrompt::Offer& o, PairingPrompt::Completion c) {
      EXPECT_EQ(o.deviceName, "Annas Mac");
      held = std::move(c);
      return true;
    });
    rig.ask(std::nullopt);
    rig.driver.runUntilIdle();
    EXPECT_TRUE(rig.answers.empty());
    EXPECT_EQ(rig.protokoll.namen(), (std::vector<std::string>{"pair.prompt.shown", "pair.prompt.inline"}));
    ASSERT_TRUE(held);
    // Once the presenter has returned true, the answer depends on this stored completion. Calling
    // it delivers at once, without another queue run.
    held(digits("042917"));
    EXPECT_EQ(rig.answers, std::vector<PairingPrompt::Answer>{digits("042917")});
  }
}
