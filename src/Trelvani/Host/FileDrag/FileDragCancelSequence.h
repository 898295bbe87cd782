#pragma once
// Aborts a file drag the operating system runs, in two phases: the Escape key
// and watching whether the drag ends, then pressing and releasing the menu and
// watching again; reports how the drag ended and how long that took.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Trelvani/Runtime/MainQueue.h"
#include "Trelvani/Runtime/SerialQueue.h"

namespace Trelvani {

class FileDragCancelActions {
 public:
  virtual ~FileDragCancelActions() = default;
  virtual void postEscape() = 0;
  virtual void postMenuPress() = 0;
  virtual void postMenuRelease() = 0;
  // Told once when the drag ended within the Escape phase.
  virtual void afterEscape() {}
  virtual bool postParkDrag() { return false; }
  virtual bool isDragActive() = 0;
};

class FileDragScheduling {
 public:
  using Work = std::function<void()>;
  virtual ~FileDragScheduling() = default;
  virtual void onMain(Work work) = 0;
  virtual void background(Work work) = 0;
  // Runs the work on the main queue once `ms` milliseconds have passed.
  virtual void after(int ms, Work work) = 0;
};

// The real scheduling: the main queue for steps, a background thread for
// background work.
class SystemFileDragScheduling final : public FileDragScheduling {
 public:
  explicit SystemFileDragScheduling(MainQueue& mainQueue) : main_(mainQueue), background_("trelvani.drag") {}
  void onMain(Work work) override { main_.post(std::move(work)); }
  void background(Work work) override { background_.async(std::move(work)); }
  void after(int ms, Work work) override { main_.postDelayed(std::chrono::milliseconds(ms), std::move(work)); }

 private:
  MainQueue& main_;
  SerialQueue background_;
};

class FileDragCancelSequence : public std::enable_shared_from_this<FileDragCancelSequence> {
 public:
  enum class Outcome : std::uint8_t { esc, menu, failed };
  using Completion = std::function<void(Outcome, std::int64_t elapsedMs)>;
  using Now = std::function<std::chrono::system_clock::time_point()>;

  static constexpr int escCheckDelayMs = 300;
  static constexpr int escRecheckRounds = 16;
  static constexpr int escRecheckIntervalMs = 100;
  static constexpr int menuReleaseDelayMs = 200;
  static constexpr int menuPollRounds = 10;
  static constexpr int menuPollIntervalMs = 100;

  static std::shared_ptr<FileDragCancelSequence> create(std::shared_ptr<FileDragCancelActions> actions,
                                                        std::shared_ptr<FileDragScheduling> scheduler,
                                                        Now now = {});
  // With the real scheduling on the given main queue.
  static std::shared_ptr<FileDragCancelSequence> create(std::shared_ptr<FileDragCancelActions> actions,
                                                        MainQueue& mainQueue) {
    return create(std::move(actions), std::make_shared<SystemFileDragScheduling>(mainQueue));
  }

  // Calls the completion exactly once.
  void run(Completion completion);
  // Escape, menu press and release at once, without waiting or checking.
  void runImmediately();

 private:
  FileDragCancelSequence(std::shared_ptr<FileDragCancelActions> actions, std::shared_ptr<FileDragScheduling> scheduler,
                         Now now);
  void escapeCheck(int remaining, std::chrono::system_clock::time_point start, Completion completion);
  void menuPoll(int remaining, std::chrono::system_clock::time_point start, Completion completion);
  void report(Outcome outcome, std::chrono::system_clock::time_point start, const Completion& completion);

  std::shared_ptr<FileDragCancelActions> actions_;
  std::shared_ptr<FileDragScheduling> scheduler_;
  Now now_;
};

std::string_view rawValue(FileDragCancelSequence::Outcome o);
std::optional<FileDragCancelSequence::Outcome> fileDragCancelOutcome(std::string_view raw);

}  // namespace Trelvani
