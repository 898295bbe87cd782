#pragma once
// The host's question to its user for a new peer's six-digit pairing code:
// logged, then answered by an installed presenter (the user interface), or
// by the headless rule in unattended test runs. Comparing the digits with
// the code is the caller's business.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Runtime/MainQueue.h"

namespace Trelvani::PairingPrompt {

struct Offer {
  std::string deviceName;
  std::vector<std::uint8_t> peerKeyId;  // the peer's key pin
  std::string sas;                      // the six-digit code both sides derived
  bool isIncoming = false;
};

struct Answer {
  struct Digits {
    std::string text;
    bool operator==(const Digits&) const = default;
  };
  struct Declined {
    std::string reason;  // a short lower-case code
    bool operator==(const Declined&) const = default;
  };
  std::variant<Digits, Declined> value;
  bool operator==(const Answer&) const = default;
};

using Completion = std::function<void(const Answer&)>;
// Takes the question and answers later through the completion (true), or
// cannot show it (false). Called on the main queue.
using Presenter = std::function<bool(const Offer&, Completion)>;

// Installed by the user interface before prompts occur; main queue only.
void setInlinePresenter(Presenter presenter);

// The keyword that answers a headless prompt with the offer's own code, so a
// test run pairs unattended. It works only in test mode; it is a setting
// (five lower-case letters by default) so that operators can change it.
std::string headlessMatchToken();
void setHeadlessMatchToken(std::string token);

// The digits a headless prompt answers: none without a flag, the expected
// code for the keyword in test mode, otherwise the flag's text as typed.
std::optional<std::string> headlessAnswer(const std::optional<std::string>& flag, const std::string& expected,
                                          bool testMode);

// Logs "pair.prompt.shown" and answers on the main queue after returning:
// headless with a flag, else through the presenter ("pair.prompt.inline"),
// else declined "no-window" ("pair.prompt.dismissed"). Any thread. The
// code itself is never written to the log.
void ask(const Offer& offer, const std::optional<std::string>& headlessFlag, bool testMode, Completion completion,
         MainQueue& mainQueue, DiagLog& log = DiagLog::shared());
// With the process's launch options: the pairing-code switch as the headless
// flag and the test mode, read at the call.
void ask(const Offer& offer, Completion completion, MainQueue& mainQueue);

}  // namespace Trelvani::PairingPrompt
