/*
 * Turns events into lines of a text file. The caller's thread takes the time, bounds the values
 * and decides under coalesceLock_ whether the line is admitted; emit then calls the mirrors on
 * that thread and queues the rest. The queued task first makes sure that the file is still there,
 * then writes the summaries before the event. Handle, path, sequence number and byte counts have
 * no lock, so code that needs them after construction must run on queue_.
 */
#include "Trelvani/Diagnostics/DiagLog.h"

#include <Win32.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <tuple>
#include <vector>

#include "Trelvani/Diagnostics/AppVersion.h"
#include "Trelvani/Diagnostics/Environment.h"
#include "Trelvani/Diagnostics/LogText.h"
#include "Trelvani/Domain/UUID.h"
#include "Trelvani/Text/IsoDate.h"
#include "Trelvani/Text/Utf8.h"

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace Trelvani {

struct DiagLog::File {
  std::ofstream stream;
};

namespace {

std::string& hostValue() {
  static std::string value = [] {
    // The first call only asks for the size, which counts the terminating null. The second sets
    // size to the length without it, so the resize cuts the terminator off.
    DWORD size = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) return std::string("?");
    std::wstring buffer(size, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, buffer.data(), &size)) return std::string("?");
    buffer.resize(size);
    return Text::utf8(buffer);
  }();
  return value;
}

std::string& roleValue() {
  static std::string value = "idle";
  return value;
}

std::optional<system_clock::time_point>& startedAtValue() {
  static std::optional<system_clock::time_point> value;
  return value;
}
std::mutex startedAtLock;

// The first call fixes the time and later calls return it whatever they pass, so all open lines of
// a process carry the same "started".
system_clock::time_point startedAt(system_clock::time_point now) {
  std::lock_guard<std::mutex> lock(startedAtLock);
  if (!startedAtValue()) startedAtValue() = now;
  return *startedAtValue();
}

std::string join(const std::string& dir, const std::string& name) { return Text::pathText(Text::path(dir) / Text::path(name)); }

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(Text::path(path), ec);
}

}  // namespace

DiagLog::DiagLog(std::optional<std::string> directory, Options options)
    : directory_(std::move(directory)), options_(std::move(options)), queue_("trelvani.diaglog") {
  if (!directory_) return;
  const auto time = now();
  open("log.open", {}, time);
  // Kept for the pruning after a size change, which spares this file however old it is; empty if
  // the open failed.
  firstPath_ = path_;
  // Comes after the open, so that path_ names the new file and spares it: up to 15 others stay
  // beside it.
  prune(*directory_, keptFiles, path_);
}

// Defaulted here, where File is complete, because unique_ptr cannot delete an incomplete type.
// Members go in reverse order, so queue_ is destroyed first, while the fields its tasks use still
// exist.
DiagLog::~DiagLog() = default;

DiagLog& DiagLog::shared() {
  // Never destroyed: events may come from threads that outlive main().
  static DiagLog* log = new DiagLog(TestHostEnvironment::isRunningTests() ? std::nullopt
                                                                         : std::optional<std::string>(logDirectory()));
  return *log;
}

const std::string& DiagLog::host() { return hostValue(); }
void DiagLog::setHost(std::string host) { hostValue() = std::move(host); }
const std::string& DiagLog::role() { return roleValue(); }
void DiagLog::setRole(std::string role) { roleValue() = std::move(role); }

const std::string& DiagLog::session() {
  static const std::string value = UUID::random().text().substr(0, 8);
  return value;
}

std::int32_t DiagLog::pid() { return static_cast<std::int32_t>(GetCurrentProcessId()); }

namespace {
std::mutex directoryLock;
std::optional<std::string>& chosenDirectory() {
  static std::optional<std::string> value;
  return value;
}
}  // namespace

std::string DiagLog::logDirectory() {
  {
    std::lock_guard<std::mutex> lock(directoryLock);
    if (chosenDirectory()) return *chosenDirectory();
  }
  return WindowsLogDirectory::path(Environment::current(), Environment::homeFolder());
}

// The shared log takes its folder when it is first built; a later call changes what logDirectory()
// returns but not where that log writes.
void DiagLog::useLogDirectory(std::string directory) {
  std::lock_guard<std::mutex> lock(directoryLock);
  chosenDirectory() = std::move(directory);
}

std::string DiagLog::timestamp(system_clock::time_point time) { return IsoDate::milliseconds(time); }

system_clock::time_point DiagLog::now() const { return options_.wallClock ? options_.wallClock() : system_clock::now(); }

double DiagLog::uptimeNow() const {
  return options_.uptime ? options_.uptime() : static_cast<double>(GetTickCount64()) / 1000.0;
}

void DiagLog::event(std::string code, Fields fields, Mirror mirror) {
  const auto time = now();
  // With neither a file nor a mirror the event is not counted for coalescing either.
  if (!directory_ && !mirror) return;
  // Cut here, before the copy to the queue and the mirror: both keep their
  // bounds whatever a caller passes.
  for (auto& [key, value] : fields) {
    if (value.size() > LogText::maxValueBytes) value = LogText::boundValue(value);
  }
  // Coalescing counts by the uptime of the call, not of the write.
  const double up = uptimeNow();
  std::vector<Summary> summaries;
  bool admitted;
  {
    std::lock_guard<std::mutex> lock(coalesceLock_);
    // Must come before admit: a window that is over is reported and erased here, so this event
    // opens a fresh one. The other way round it would still count against the old window.
    summaries = coalesced(up, false);
    admitted = admit(code, up, mirror);
  }
  // Runs after the lock is released, so a mirror that itself logs an event does not deadlock.
  emit(std::move(summaries), admitted ? std::optional<DiagEvent>(DiagEvent{std::move(code), std::move(fields)})
                                      : std::nullopt,
       mirror, time);
}

void DiagLog::flush() {
  const auto time = now();
  const double up = uptimeNow();
  std::vector<Summary> summaries;
  {
    std::lock_guard<std::mutex> lock(coalesceLock_);
    summaries = coalesced(up, true);
  }
  emit(std::move(summaries), std::nullopt, nullptr, time);
  if (!directory_) return;
  // The empty task only serves the wait: it runs after the writes queued before it.
  queue_.sync([] {});
}

void DiagLog::emit(std::vector<Summary> summaries, std::optional<DiagEvent> event, Mirror mirror,
                   system_clock::time_point time) {
  if (summaries.empty() && !event) return;
  for (const auto& s : summaries) {
    if (s.mirror) s.mirror("log.coalesced", s.fields);
  }
  if (event && mirror) mirror(event->code, event->fields);
  if (!directory_) return;
  // The values move into the task, so the mirrors above must have run by now. The time goes along,
  // so the line shows when the event was raised and not when it was written.
  queue_.async([this, summaries = std::move(summaries), event = std::move(event), time] {
    reopenIfNeeded(time);
    for (const auto& s : summaries) writeLine("log.coalesced", s.fields, time);
    if (event) writeLine(event->code, event->fields, time);
  });
}

// Counts the event in its code's window. With 50 lines allowed, 60 events in one window leave
// written at 50 and dropped at 10.
bool DiagLog::admit(const std::string& code, double t, Mirror mirror) {
  auto& w = windows_[code];
  if (w.written == 0 && w.dropped == 0) w.start = t;
  // Stays set when a later event of the same code has no mirror, so the summary still reaches it.
  if (mirror) w.mirror = mirror;
  if (w.written < options_.linesPerInterval) {
    ++w.written;
    return true;
  }
  ++w.dropped;
  return false;
}

// Collects the dropped counts and closes windows that are over. A window begun at uptime 100 with
// 10 drops, seen at 112, gives n=10 and s=12.
std::vector<DiagLog::Summary> DiagLog::coalesced(double t, bool all) {
  std::vector<Summary> out;
  for (auto it = windows_.begin(); it != windows_.end();) {
    auto& w = it->second;
    // A start later than t also ends the window, so an uptime that steps back cannot hold it open;
    // the max below then keeps s from going negative.
    const bool over = t - w.start >= options_.coalesceInterval || t < w.start;
    if (w.dropped > 0 && (over || all)) {
      out.push_back({{{"code", it->first},
                      {"n", std::to_string(w.dropped)},
                      {"s", std::to_string(static_cast<std::int64_t>(std::max(0.0, t - w.start)))}},
                     w.mirror});
      // Only the drops are cleared. Start and written stay, so a flush within a window does not
      // grant the code another set of lines, and the next summary counts only newer drops.
      w.dropped = 0;
    }
    // Windows without drops go too, so the map does not keep every code ever seen.
    if (over) {
      it = windows_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::optional<std::string> DiagLog::currentPath() {
  if (!directory_) return std::nullopt;
  std::optional<std::string> result;
  // Read on the queue because tasks there change path_; the caller therefore waits for the writes
  // queued before it.
  queue_.sync([&] { result = path_; });
  return result;
}

std::string DiagLog::freshPath(const std::string& dir, system_clock::time_point time,
                               const std::optional<std::string>& avoiding) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  const std::string stem = "trelvani-diag-" + std::to_string(seconds);
  std::string candidate = join(dir, stem + ".log");
  // If second 1700000000 is taken, the next name is trelvani-diag-1700000000-1.log. The avoided
  // name is skipped even when its file is gone, so a reopened log does not return to the path it
  // just lost.
  for (int n = 1; exists(candidate) || (avoiding && *avoiding == candidate); ++n) {
    candidate = join(dir, stem + "-" + std::to_string(n) + ".log");
  }
  return candidate;
}

void DiagLog::open(const std::string& code, Fields extra, system_clock::time_point time) {
  // Set before the attempt, so that a failed one also starts the retry wait.
  lastOpenAttemptUptime_ = uptimeNow();
  std::error_code ec;
  // The lines hold peer addresses, pin prefixes and the rhythm of key
  // presses: folder and files are the user's own, like the data folder.
  fs::create_directories(Text::path(*directory_), ec);
  fs::permissions(Text::path(*directory_), fs::perms::owner_all, fs::perm_options::replace, ec);
  // path_ still holds the previous file here, which is the name to avoid.
  const std::string candidate = freshPath(*directory_, time, path_);

  auto file = std::make_unique<File>();
  // Binary mode keeps "\n" from becoming "\r\n" on Windows, so fileBytes_ matches the bytes
  // written.
  file->stream.open(Text::path(candidate), std::ios::out | std::ios::app | std::ios::binary);
  if (file->stream.is_open()) {
    fs::permissions(Text::path(candidate), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
  }
  if (!file->stream.is_open()) {
    fs::remove(Text::path(candidate), ec);
    // With handle and path both empty, writeLine drops lines and reopenIfNeeded takes its retry
    // branch.
    handle_.reset();
    path_.reset();
    // The platform system log takes the report; on this platform it has none.
    reportedOpenFailure_ = true;
    if (!warnedOnStderr_) {
      // Said once a run, so that a client without its log is not silent.
      warnedOnStderr_ = true;
      const std::string zeile = "Protokoll: im Ordner „" + *directory_ +
                                "“ lässt sich keine Datei anlegen; dieser Lauf schreibt kein Protokoll.\n";
      std::fwrite(zeile.data(), 1, zeile.size(), stderr);
      std::fflush(stderr);
    }
    return;
  }
  handle_ = std::move(file);
  path_ = candidate;
  fileBytes_ = 0;
  reportedOpenFailure_ = false;

  extra["pid"] = std::to_string(pid());
  extra["started"] = timestamp(startedAt(time));
  extra["build"] = AppVersion::build();
  extra["version"] = AppVersion::shortVersion();
  extra["tz"] = "UTC";
  extra["path"] = candidate;
  extra["arch"] = EnvironmentSnapshot::processArchitecture;
  // Both counts are zero while the open line is written, so the size check in writeLine lets it
  // through and cannot call open again. Afterwards this holds that line's length.
  openLineBytes_ = 0;
  writeLine(code, extra, time);
  openLineBytes_ = fileBytes_;
}

void DiagLog::reopenIfNeeded(system_clock::time_point time) {
  if (!directory_) return;
  if (handle_ && path_) {
    if (exists(*path_)) return;
    // Copied first, because open replaces path_.
    const std::string previous = *path_;
    handle_.reset();
    open("log.reopen", {{"why", "moved"}, {"prev", previous}}, time);
    return;
  }
  // After a failed attempt at uptime 100, with an interval of 5, events before 105 are dropped
  // without touching the disk.
  if (lastOpenAttemptUptime_ && uptimeNow() - *lastOpenAttemptUptime_ < options_.retryInterval) return;
  open("log.open", {{"why", "retry"}}, time);
}

void DiagLog::writeLine(const std::string& code, const Fields& fields, system_clock::time_point time) {
  // Returns before seq_ moves, so lines dropped for want of a file leave no gap in SEQ.
  if (!handle_) return;
  ++seq_;
  std::string line = timestamp(time);
  // The host name may come from the command line: escaped like every value,
  // so that it cannot split or forge a line.
  line += "\tHOST=" + LogText::escapeValue(LogText::boundValue(host())) +
          "\tROLE=" + LogText::escapeValue(LogText::boundValue(role())) + "\tSES=" + session() +
          "\tSEQ=" + std::to_string(seq_) + "\tEVT=" + code;
  for (const auto& [key, value] : fields) {
    line += '\t';
    line += key;
    line += '=';
    line += LogText::escapeValue(value);
  }
  line += '\n';
  // A file holding no more than its open line takes any line: never a loop.
  if (fileBytes_ > openLineBytes_ && fileBytes_ + line.size() > options_.maxFileBytes) {
    // Full: this line starts a new file, and the oldest go as at start.
    const std::string previous = *path_;
    handle_.reset();
    // Gives the number back: the new file's open line takes it and the repeated line gets the
    // next, so SEQ runs on across files.
    --seq_;
    open("log.open", {{"why", "size"}, {"prev", previous}}, time);
    if (!handle_) return;
    prune(*directory_, keptFiles, path_, firstPath_);
    // Recurses only once, since fileBytes_ now equals openLineBytes_ and the size check cannot
    // hold.
    writeLine(code, fields, time);
    return;
  }
  fileBytes_ += line.size();
  // A failed append loses the line; the next event's check decides whether a
  // new file is needed.
  handle_->stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  handle_->stream.flush();
  // Clears the error state; otherwise one failed write would make the stream refuse every later
  // one.
  handle_->stream.clear();
}

void DiagLog::prune(const std::string& dir, int keep, const std::optional<std::string>& sparing,
                    const std::optional<std::string>& alsoSparing) {
  std::error_code ec;
  fs::directory_iterator it(Text::path(dir), ec);
  if (ec) return;
  const auto nameOf = [](const std::optional<std::string>& path) {
    return path ? Text::pathText(Text::path(*path).filename()) : std::string();
  };
  // Compared by file name, as the directory walk yields names. A missing path gives an empty name,
  // which equals no log file's.
  const std::string spared = nameOf(sparing), alsoSpared = nameOf(alsoSparing);
  // A name's age: its second, then the number freshPath adds for a second
  // already taken ("trelvani-diag-<s>.log" before "trelvani-diag-<s>-1.log").
  // A name that does not read so counts as oldest.
  struct Entry {
    std::int64_t seconds = -1;
    std::int64_t number = -1;
    std::string name;
    bool operator<(const Entry& o) const {
      return std::tie(seconds, number, name) < std::tie(o.seconds, o.number, o.name);
    }
  };
  const auto entry = [](const std::string& name) {
    Entry e{-1, -1, name};
    // Needs a name of at least 18 bytes, or the subtraction would wrap; the filter in the loop
    // below ensures it.
    const std::string_view stem(name.data() + 14, name.size() - 18);  // without "trelvani-diag-" and ".log"
    const auto dash = stem.find('-');
    const auto whole = [](std::string_view digits, std::int64_t& out) {
      // Eighteen digits fit into 64 bits, so the sum cannot overflow.
      if (digits.empty() || digits.size() > 18) return false;
      std::int64_t v = 0;
      for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
      }
      out = v;
      return true;
    };
    std::int64_t seconds = 0, number = 0;
    if (!whole(stem.substr(0, dash), seconds)) return e;
    if (dash != std::string_view::npos && !whole(stem.substr(dash + 1), number)) return e;
    // "trelvani-diag-1700000000-2.log" gives 1700000000 and 2. Without a suffix the number is 0,
    // which sorts first, and comparing numbers puts -10 after -9.
    e.seconds = seconds;
    e.number = dash == std::string_view::npos ? 0 : number;
    return e;
  };
  std::vector<Entry> others;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = Text::pathText(it->path().filename());
    if (name.rfind("trelvani-diag-", 0) != 0 || name.size() < 18 || name.compare(name.size() - 4, 4, ".log") != 0)
      continue;
    if (name != spared && name != alsoSpared) others.push_back(entry(name));
  }
  // The spared files are never deleted; of the others the newest `keep` stay.
  const auto room = static_cast<std::size_t>(std::max(keep, 0));
  // Also keeps the unsigned subtraction below from wrapping.
  if (others.size() <= room) return;
  std::sort(others.begin(), others.end());
  // Of 18 others with room for 15, the first three go. A file that cannot be removed is passed
  // over.
  for (std::size_t i = 0; i < others.size() - room; ++i) fs::remove(Text::path(join(dir, others[i].name)), ec);
}

}  // namespace Trelvani
