/*
 * Routes a pairing question to whoever answers it. ask() logs the question and posts a job to the
 * main queue: with a flag the job delivers the digits from headlessAnswer(), otherwise it runs
 * present(), which tries the installed presenter and declines when that fails. The presenter and
 * the keyword are process-wide settings behind one mutex, so they can be set and read from
 * different threads.
 */
#include "Trelvani/Host/PairingPrompt.h"

#include <mutex>

#include "Trelvani/LaunchOptions.h"
#include "Trelvani/Security/Hex.h"

namespace Trelvani::PairingPrompt {
namespace {

std::mutex settingsLock;
Presenter& presenterSlot() {
  static Presenter presenter;
  return presenter;
}
std::string& tokenSlot() {
  static std::string token = "match";
  return token;
}

void present(const Offer& offer, const Completion& completion, DiagLog& log) {
  // The presenter is copied under the lock and called after its release. If the mutex were still
  // held, a presenter that called setInlinePresenter() would lock it twice on one thread, which
  // std::mutex does not allow.
  Presenter presenter;
  {
    std::lock_guard<std::mutex> lock(settingsLock);
    presenter = presenterSlot();
  }
  // After false the completion is called below, so a presenter that returns false must not have
  // called it itself, or the question is answered twice.
  if (presenter && presenter(offer, completion)) {
    log.event("pair.prompt.inline", {{"dev", offer.deviceName}});
    return;
  }
  log.event("pair.prompt.dismissed", {{"dev", offer.deviceName}, {"why", "no-window"}});
  completion(Answer{Answer::Declined{"no-window"}});
}

}  // namespace

void setInlinePresenter(Presenter presenter) {
  std::lock_guard<std::mutex> lock(settingsLock);
  presenterSlot() = std::move(presenter);
}

std::string headlessMatchToken() {
  std::lock_guard<std::mutex> lock(settingsLock);
  return tokenSlot();
}

void setHeadlessMatchToken(std::string token) {
  std::lock_guard<std::mutex> lock(settingsLock);
  tokenSlot() = std::move(token);
}

std::optional<std::string> headlessAnswer(const std::optional<std::string>& flag, const std::string& expected,
                                          bool testMode) {
  if (!flag) return std::nullopt;
  if (testMode && *flag == headlessMatchToken()) return expected;
  return *flag;
}

void ask(const Offer& offer, const std::optional<std::string>& headlessFlag, bool testMode, Completion completion,
         MainQueue& mainQueue, DiagLog& log) {
  log.event("pair.prompt.shown", {{"dev", offer.deviceName},
                                  {"pin", shortHex(offer.peerKeyId)},
                                  {"dir", offer.isIncoming ? "in" : "out"},
                                  {"mode", headlessFlag ? "headless" : testMode ? "test" : "user"}});
  if (headlessFlag) {
    std::string digits = headlessAnswer(headlessFlag, offer.sas, testMode).value_or("");
    mainQueue.post([completion = std::move(completion), digits = std::move(digits)] {
      completion(Answer{Answer::Digits{digits}});
    });
    return;
  }
  // The offer is copied, but the log is captured by reference and must outlive the queued job.
  mainQueue.post([offer, completion = std::move(completion), &log] { present(offer, completion, log); });
}

}  // namespace Trelvani::PairingPrompt

namespace Trelvani::PairingPrompt {

void ask(const Offer& offer, Completion completion, MainQueue& mainQueue) {
  const LaunchOptions options = LaunchOptions::current();
  ask(offer, options.pairSAS, options.isTestMode, std::move(completion), mainQueue);
}

}  // namespace Trelvani::PairingPrompt
