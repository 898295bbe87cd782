/*
 * Tries to end a running drag by posting Escape and, if it stays active, a menu press and release,
 * polling the drag state through the actions object. run starts a chain of delayed steps in which
 * each step either schedules one successor or reports, which is how the completion comes to be
 * called once. The start time and the completion travel along in the closures, not in members.
 * runImmediately posts the same input without the chain.
 */
#include "Trelvani/Host/FileDrag/FileDragCancelSequence.h"

namespace Trelvani {

// The text form of an outcome; fileDragCancelOutcome relies on these strings to map back.
std::string_view rawValue(FileDragCancelSequence::Outcome o) {
  switch (o) {
    case FileDragCancelSequence::Outcome::esc: return "esc";
    case FileDragCancelSequence::Outcome::menu: return "menu";
    case FileDragCancelSequence::Outcome::failed: return "failed";
  }
  return "";
}

// Reverses rawValue by comparing with each outcome's text; the match is exact, and unknown or
// empty text gives nothing.
std::optional<FileDragCancelSequence::Outcome> fileDragCancelOutcome(std::string_view raw) {
  using O = FileDragCancelSequence::Outcome;
  for (O o : {O::esc, O::menu, O::failed})
    if (rawValue(o) == raw) return o;
  return std::nullopt;
}

FileDragCancelSequence::FileDragCancelSequence(std::shared_ptr<FileDragCancelActions> actions,
                                               std::shared_ptr<FileDragScheduling> scheduler, Now now)
    : actions_(std::move(actions)), scheduler_(std::move(scheduler)), now_(std::move(now)) {
  // An empty clock, the default in create, is replaced here so that later calls to now_ have a
  // target.
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

std::shared_ptr<FileDragCancelSequence> FileDragCancelSequence::create(std::shared_ptr<FileDragCancelActions> actions,
                                                                       std::shared_ptr<FileDragScheduling> scheduler,
                                                                       Now now) {
  // The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
  // shared_ptr before run, because the steps call shared_from_this.
  return std::shared_ptr<FileDragCancelSequence>(
      new FileDragCancelSequence(std::move(actions), std::move(scheduler), std::move(now)));
}

void FileDragCancelSequence::run(Completion completion) {
  const auto start = now_();
  actions_->postEscape();
  // Every pending step holds the sequence, so one that nobody else holds still completes.
  scheduler_->after(escCheckDelayMs, [self = shared_from_this(), start, completion] {
    self->escapeCheck(escRecheckRounds, start, completion);
  });
}

// With the drag still active, the checks fall at about 300 ms and then every 100 ms for 16 more
// rounds, so the menu press comes no earlier than about 1900 ms after the start.
void FileDragCancelSequence::escapeCheck(int remaining, std::chrono::system_clock::time_point start,
                                         Completion completion) {
  if (!actions_->isDragActive()) {
    // Called before the report, so the actions have done their follow-up by the time the
    // completion runs.
    actions_->afterEscape();
    report(Outcome::esc, start, completion);
    return;
  }
  if (remaining > 0) {
    scheduler_->after(escRecheckIntervalMs, [self = shared_from_this(), remaining, start, completion] {
      self->escapeCheck(remaining - 1, start, completion);
    });
    return;
  }
  actions_->postMenuPress();
  scheduler_->after(menuReleaseDelayMs, [self = shared_from_this(), start, completion] {
    self->actions_->postMenuRelease();
    // The state is checked right after the release; only a drag that is still active enters the
    // polling.
    if (!self->actions_->isDragActive()) {
      self->report(Outcome::menu, start, completion);
      return;
    }
    self->scheduler_->after(menuPollIntervalMs, [self, start, completion] {
      // This delayed call is itself the first round, hence the minus one: ten polls, the last at
      // about 3100 ms if timers run on time.
      self->menuPoll(menuPollRounds - 1, start, completion);
    });
  });
}

void FileDragCancelSequence::menuPoll(int remaining, std::chrono::system_clock::time_point start,
                                      Completion completion) {
  if (!actions_->isDragActive()) {
    report(Outcome::menu, start, completion);
    return;
  }
  if (remaining > 0) {
    scheduler_->after(menuPollIntervalMs, [self = shared_from_this(), remaining, start, completion] {
      self->menuPoll(remaining - 1, start, completion);
    });
    return;
  }
  report(Outcome::failed, start, completion);
}

void FileDragCancelSequence::report(Outcome outcome, std::chrono::system_clock::time_point start,
                                    const Completion& completion) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - start).count();
  completion(outcome, elapsed);
}

// Needs neither the scheduler nor a completion, and afterEscape is not called on this path.
void FileDragCancelSequence::runImmediately() {
  actions_->postEscape();
  actions_->postMenuPress();
  actions_->postMenuRelease();
}

}  // namespace Trelvani
