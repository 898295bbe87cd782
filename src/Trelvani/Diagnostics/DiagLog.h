#pragma once
// The program's one diagnostic log: one text file per run, one line per
// event, written by its own serial queue so that no caller waits for the disk.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Trelvani/Runtime/SerialQueue.h"

namespace Trelvani {

using Fields = std::map<std::string, std::string>;

struct DiagEvent {
  std::string code;
  Fields fields;
  bool operator==(const DiagEvent&) const = default;
};

struct DiagLogOptions {
  double retryInterval = 5.0;
  std::function<std::chrono::system_clock::time_point()> wallClock;  // default: the system clock
  std::function<double()> uptime;  // seconds, monotonic; default: the system's uptime
  // Per event code at most linesPerInterval lines in coalesceInterval seconds
  // of uptime; the rest are counted and reported in one "log.coalesced" line
  // once the interval is over (or at flush). A mirror gets the same lines.
  double coalesceInterval = 10.0;
  int linesPerInterval = 50;
  // A file that would grow beyond this many bytes is closed and the next
  // line opens a new one ("log.open" why=size); old files are pruned as at
  // start, except the run's first file, which holds its start lines.
  std::uint64_t maxFileBytes = std::uint64_t{4} << 20;
};

class DiagLog {
 public:
  using Options = DiagLogOptions;

  static constexpr int keptFiles = 15;

  // With a directory, opens the first file ("log.open") and prunes old files
  // before returning; without one it never touches the disk.
  explicit DiagLog(std::optional<std::string> directory, Options options = {});
  ~DiagLog();
  DiagLog(const DiagLog&) = delete;
  DiagLog& operator=(const DiagLog&) = delete;

  // The process's log; no directory inside a unit-test host.
  static DiagLog& shared();

  // A second place for event lines (standard error), called on the caller's
  // thread with every line of a mirrored event that the coalescing lets
  // through, and with the "log.coalesced" lines of mirrored codes.
  using Mirror = void (*)(const std::string& code, const Fields& fields);

  // Reads the time here and queues the write; never blocks on the disk,
  // never fails. With a mirror the line also goes there (even without a
  // directory).
  void event(std::string code, Fields fields = {}, Mirror mirror = nullptr);
  // Reports what the coalescing counted so far, then returns once every
  // event queued before the call is written or dropped. Must not be called
  // from the log's own queue.
  void flush();
  std::optional<std::string> currentPath();

  // Process-wide line values. host and role are set by the start-up before
  // its first event and not changed while events are written.
  static const std::string& host();
  static void setHost(std::string host);
  static const std::string& role();
  static void setRole(std::string role);
  static const std::string& session();
  static std::int32_t pid();
  // The shared log's folder: the client's log folder unless another program
  // named its own with useLogDirectory before its first event.
  static std::string logDirectory();
  static void useLogDirectory(std::string directory);

  // ISO 8601 in UTC with milliseconds: 2026-12-17T19:24:41.123Z
  static std::string timestamp(std::chrono::system_clock::time_point time);
  // Leaves the newest `keep` log files beside `sparing` and `alsoSparing`
  // (never deleted): the others go oldest first, by the second in their name
  // and, within one second, by the number added to it.
  static void prune(const std::string& dir, int keep, const std::optional<std::string>& sparing,
                    const std::optional<std::string>& alsoSparing = std::nullopt);
  static std::string freshPath(const std::string& dir, std::chrono::system_clock::time_point time,
                               const std::optional<std::string>& avoiding);

 private:
  void open(const std::string& code, Fields extra, std::chrono::system_clock::time_point time);
  void reopenIfNeeded(std::chrono::system_clock::time_point time);
  void writeLine(const std::string& code, const Fields& fields, std::chrono::system_clock::time_point time);
  // Coalescing, under coalesceLock_: whether this event's line is written,
  // and the "log.coalesced" lines of intervals that are over (all at flush).
  bool admit(const std::string& code, double uptime, Mirror mirror);
  struct Summary {
    Fields fields;
    Mirror mirror;
  };
  std::vector<Summary> coalesced(double uptime, bool all);
  void emit(std::vector<Summary> summaries, std::optional<DiagEvent> event, Mirror mirror,
            std::chrono::system_clock::time_point time);
  std::chrono::system_clock::time_point now() const;
  double uptimeNow() const;

  const std::optional<std::string> directory_;
  const Options options_;
  // Below: touched only by tasks on queue_ (and by the constructor before it).
  std::uint64_t seq_ = 0;
  std::optional<double> lastOpenAttemptUptime_;
  bool reportedOpenFailure_ = false;
  bool warnedOnStderr_ = false;  // one line on standard error when no file opens
  struct File;
  std::unique_ptr<File> handle_;
  std::optional<std::string> path_;
  std::optional<std::string> firstPath_;  // the run's first file
  std::uint64_t fileBytes_ = 0;
  std::uint64_t openLineBytes_ = 0;  // the current file's first line
  struct Window {
    double start = 0;
    int written = 0;
    std::int64_t dropped = 0;
    Mirror mirror = nullptr;  // set once an event of the code was mirrored
  };
  // Decided on the caller's thread, so that the file and the mirror tell
  // the same story.
  std::mutex coalesceLock_;
  std::map<std::string, Window> windows_;
  SerialQueue queue_;
};

}  // namespace Trelvani
