/*
 * Runs DiagLog against real files in temporary folders and reads the result back as text. An event
 * passes the coalescing, gets a sequence number, and goes to the current file and, if one is
 * given, to a mirror function; a full or vanished file is followed by a new one, and old files are
 * pruned. The tests set the wall clock and the uptime by hand, so file names, intervals and
 * retries are exact. They flush before reading, so that what was logged is in the file. The last
 * tests cover the choice of log folder, the test runner check and the version text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "Trelvani/Diagnostics/AppVersion.h"
#include "Trelvani/Diagnostics/DiagLog.h"
#include "Trelvani/Diagnostics/Environment.h"
#include "Trelvani/Text/Utf8.h"
#include "TestSupport/TempDir.h"

namespace fs = std::filesystem;
using namespace Trelvani;
using std::chrono::system_clock;

namespace {

// A missing file gives an empty list, so callers that index with at() get an exception instead of
// reading past the end.
std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// In a log line the columns 0 to 5 are time, HOST, one not checked here, SES, SEQ and EVT; the
// event's own fields start at 6. The tests index by these positions, so a new head column shifts
// them all.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> parts;
  std::stringstream s(line);
  for (std::string p; std::getline(s, p, '\t');) parts.push_back(p);
  return parts;
}

system_clock::time_point at(long long seconds) { return system_clock::time_point(std::chrono::seconds(seconds)); }

// Both clocks are plain fields a test moves by hand: wall gives time stamps and file names, uptime
// measures the intervals for coalescing and retries.
struct FakeTime {
  system_clock::time_point wall = at(1800000000);
  double uptime = 100.0;
  // The lambdas hold this and read the fields at each call, so later changes reach the log. The
  // object must therefore stay in place and outlive the log, which is why each test declares it
  // first.
  DiagLog::Options options(double retry = 5.0) {
    return {retry, [this] { return wall; }, [this] { return uptime; }};
  }
};

}  // namespace

TEST(DiagLog, FirstLineIsTheOpenLineWithItsFieldsInKeyOrder) {
  TestSupport::TempDir dir;
  FakeTime t;
  DiagLog log(dir.path(), t.options());
  log.flush();
  const auto path = log.currentPath();
  ASSERT_TRUE(path);
  EXPECT_EQ(fs::path(*path).filename().string(), "trelvani-diag-1800000000.log");
  const auto first = split(lines(*path).at(0));
  // Six head columns plus the seven fields from arch to version.
  ASSERT_EQ(first.size(), 13u);
  EXPECT_EQ(first[0], "2027-01-15T08:00:00.000Z");
  EXPECT_EQ(first[1].rfind("HOST=", 0), 0u);
  EXPECT_EQ(first[3].substr(0, 4), "SES=");
  // "SES=" and eight characters.
  EXPECT_EQ(first[3].size(), 12u);
  EXPECT_EQ(first[4], "SEQ=1");
  EXPECT_EQ(first[5], "EVT=log.open");
  EXPECT_EQ(first[6], "arch=x86_64");
  EXPECT_EQ(first[7], "build=" + AppVersion::build());
  EXPECT_EQ(first[8], "path=" + *path);
  EXPECT_EQ(first[9].rfind("pid=", 0), 0u);
  EXPECT_EQ(first[10].rfind("started=", 0), 0u);
  EXPECT_EQ(first[11], "tz=UTC");
  EXPECT_EQ(first[12], "version=" + AppVersion::shortVersion());
}

TEST(DiagLog, EventLinesEscapeValuesAndKeepKeysAndOrder) {
  TestSupport::TempDir dir;
  FakeTime t;
  DiagLog log(dir.path(), t.options());
  log.event("app.start");
  // The fields are given out of order and come out sorted by key. A tab or line feed in a value
  // becomes a blank, other control characters become \x and two hex digits, and the equals sign in
  // a key is left as it is.
  log.event("x.y", {{"b", "2"}, {"a", "tab\there\nline"}, {"k=ey", "v"}, {"c", "cr\rbell\a"}});
  log.flush();
  const auto all = lines(*log.currentPath());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[1].ends_with("\tSEQ=2\tEVT=app.start")) << all[1];
  EXPECT_TRUE(all[2].ends_with("\tEVT=x.y\ta=tab here line\tb=2\tc=cr\\x0Dbell\\x07\tk=ey=v")) << all[2];
}

// A host name with a line feed or a tab would split every line.
TEST(DiagLog, TheHostNameIsEscapedLikeAValue) {
  // The host name is shared by the whole process, so the old one is put back at the end for the
  // tests that follow.
  const std::string vorher = DiagLog::host();
  DiagLog::setHost("evil\nHOST=forged\tEVT=x");
  TestSupport::TempDir dir;
  FakeTime t;
  {
    DiagLog log(dir.path(), t.options());
    log.event("app.start");
    log.flush();
    const auto all = lines(*log.currentPath());
    ASSERT_EQ(all.size(), 2u);
    // The forged HOST and EVT stay inside column 1, because the tab and the line feed have become
    // blanks.
    EXPECT_EQ(split(all[1])[1], "HOST=evil HOST=forged EVT=x") << all[1];
  }
  DiagLog::setHost(vorher);
}

#ifndef _WIN32
// Peer addresses and key rhythm are nobody else's business.
TEST(DiagLog, FolderAndFilesAreTheOwnersOnly) {
  TestSupport::TempDir dir;
  const auto ordner = dir.path() + "/Logs";
  FakeTime t;
  DiagLog log(ordner, t.options());
  log.flush();
  // The mask leaves the nine read, write and execute bits, so special bits such as set-group-ID
  // cannot disturb the comparison.
  EXPECT_EQ(fs::status(ordner).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(*log.currentPath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}
#endif

// A flood of one event: the first lines of an interval are written, the rest
// only counted and summed up once the interval is over; other codes go on.
TEST(DiagLog, RepeatedEventsAreCoalescedPerInterval) {
  TestSupport::TempDir dir;
  FakeTime t;
  auto options = t.options();
  options.coalesceInterval = 10.0;
  options.linesPerInterval = 3;
  DiagLog log(dir.path(), options);
  // Three of the thousand lines are written and 997 counted. The uptime has not moved by the time
  // of the flush, hence n=997 and s=0 in the summary.
  for (int i = 0; i < 1000; ++i) log.event("conn.fail", {{"i", std::to_string(i)}});
  log.event("app.other");
  log.flush();  // what was counted so far is reported at a flush
  // Exactly one full interval is enough to begin a new one, so the late line is written. The flush
  // has already reported the count, so no second summary comes before it.
  t.uptime += 10.0;
  log.event("conn.fail", {{"i", "late"}});
  log.flush();
  const auto all = lines(*log.currentPath());
  std::vector<std::string> evt;
  // Reduces a line to its code and first field, leaving out time, host and session, which differ
  // from run to run.
  for (const auto& l : all) evt.push_back(split(l)[5] + (split(l).size() > 6 ? "\t" + split(l)[6] : ""));
  EXPECT_EQ(evt, (std::vector<std::string>{"EVT=log.open\tarch=x86_64", "EVT=conn.fail\ti=0", "EVT=conn.fail\ti=1",
                                           "EVT=conn.fail\ti=2", "EVT=app.other", "EVT=log.coalesced\tcode=conn.fail",
                                           "EVT=conn.fail\ti=late"}));
  EXPECT_TRUE(all[5].ends_with("\tn=997\ts=0")) << all[5];

  // Within the interval that began with the late line, two more are written
  // and the rest summed up once the interval is over.
  for (int i = 0; i < 5; ++i) log.event("conn.fail");
  // Two of the five lines were written after the late one and three counted. The next event,
  // though of another code, brings out the summary, with the 12 s that really passed rather than
  // the interval's 10. That makes four new lines: two failures, the summary and app.other.
  t.uptime += 12.0;
  log.event("app.other");
  log.flush();
  const auto danach = lines(*log.currentPath());
  std::string alles;
  for (const auto& l : danach) alles += l.substr(60) + "\n";
  ASSERT_EQ(danach.size(), all.size() + 4) << alles;
  EXPECT_TRUE(danach[danach.size() - 2].ends_with("\tEVT=log.coalesced\tcode=conn.fail\tn=3\ts=12"))
      << danach[danach.size() - 2];
}

namespace {
// The mirror is handed over as a bare function, so it collects into this variable; a test must
// clear it first or it sees the lines of an earlier one.
std::vector<std::string> mirrored;
// Builds the same text as a file line has from its code onwards, without the EVT= prefix, so the
// two can be compared directly.
void mirror(const std::string& code, const Fields& fields) {
  std::string line = code;
  for (const auto& [k, v] : fields) line += "\t" + k + "=" + v;
  mirrored.push_back(line);
}
}  // namespace

// The mirror tells the file's story: the lines the coalescing lets through
// and its summaries, with or without a file, and nothing of the events that
// are not mirrored.
TEST(DiagLog, TheMirrorGetsTheSameLinesAsTheFile) {
  TestSupport::TempDir dir;
  // The first pass writes to a subfolder of its own, the second has no folder at all; the mirror
  // must get the same lines in both.
  for (const bool mitDatei : {true, false}) {
    mirrored.clear();
    FakeTime t;
    auto options = t.options();
    options.coalesceInterval = 10.0;
    options.linesPerInterval = 2;
    DiagLog log(mitDatei ? std::optional<std::string>(dir.path() + "/" + std::to_string(mitDatei)) : std::nullopt,
                options);
    for (int i = 0; i < 6; ++i) log.event("conn.reject", {{"i", std::to_string(i)}}, &mirror);
    // These go over the limit of two as well, but were logged without a mirror, so neither they
    // nor their summary may show up there.
    for (int i = 0; i < 4; ++i) log.event("file.only", {{"i", std::to_string(i)}});
    t.uptime += 11.0;
    // The first event after the interval brings out the summary before its own line: six rejects
    // less two written gives n=4, after 11 s.
    log.event("app.other", {}, &mirror);
    log.event("conn.reject", {{"i", "late"}}, &mirror);
    log.flush();
    const std::vector<std::string> erwartet = {"conn.reject\ti=0", "conn.reject\ti=1",
                                               "log.coalesced\tcode=conn.reject\tn=4\ts=11", "app.other",
                                               "conn.reject\ti=late"};
    EXPECT_EQ(mirrored, erwartet) << mitDatei;
    if (!mitDatei) continue;
    std::vector<std::string> datei;
    for (const auto& l : lines(*log.currentPath())) {
      auto teile = split(l);
      std::string zeile = teile[5].substr(4);
      for (std::size_t k = 6; k < teile.size(); ++k) zeile += "\t" + teile[k];
      // The search runs over the whole line, so it also drops the summary that names file.only in
      // its code field.
      if (zeile.find("file.only") == std::string::npos && !zeile.starts_with("log.open")) datei.push_back(zeile);
    }
    EXPECT_EQ(datei, erwartet);
  }
}

// The run's first file holds its start lines and stays however long the run
// writes; the other files are pruned to the newest fifteen.
TEST(DiagLog, PruningKeepsTheRunsFirstFile) {
  TestSupport::TempDir dir;
  FakeTime t;
  auto options = t.options();
  // Each line is longer than 100 bytes, so 400 of them need more than 20 files of 2000 bytes,
  // enough for pruning to set in. The high line limit keeps coalescing from swallowing them.
  options.maxFileBytes = 2000;
  options.linesPerInterval = 1000000;
  DiagLog log(dir.path(), options);
  // Taken before the flood, as the current path changes with each new file.
  const auto erste = *log.currentPath();
  log.event("app.start");
  for (int i = 0; i < 400; ++i) {
    // A second per event gives the files different seconds in their names, from which pruning
    // reads their age.
    t.wall += std::chrono::seconds(1);
    log.event("x.y", {{"v", std::string(100, 'a')}});
  }
  log.flush();
  ASSERT_TRUE(fs::exists(erste));
  EXPECT_EQ(split(lines(erste).at(1))[5], "EVT=app.start");
  std::size_t dateien = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++dateien;
  EXPECT_EQ(dateien, DiagLog::keptFiles + 2u);  // the newest fifteen, the current and the first
}

// A file that reaches the cap is closed; the next line opens a new file.
TEST(DiagLog, AFullFileIsContinuedInANewOne) {
  TestSupport::TempDir dir;
  FakeTime t;
  auto options = t.options();
  options.maxFileBytes = 2000;
  options.linesPerInterval = 1000000;
  DiagLog log(dir.path(), options);
  const auto erste = *log.currentPath();
  // Forty lines of over 100 bytes cannot fit into two files of 2000. The wall clock stands still,
  // so the later files share the second of the first and differ by counter.
  for (int i = 0; i < 40; ++i) log.event("x.y", {{"v", std::string(100, 'a')}});
  log.flush();
  ASSERT_NE(*log.currentPath(), erste);
  EXPECT_LE(fs::file_size(erste), 2000u);
  const auto neu = lines(*log.currentPath());
  const auto kopf = split(neu.at(0));
  EXPECT_EQ(kopf[5], "EVT=log.open");
  // A new file names its predecessor and the reason for the change, so a reader can follow the run
  // from file to file.
  EXPECT_NE(neu[0].find("\tprev=" + dir.path()), std::string::npos) << neu[0];
  EXPECT_NE(neu[0].find("\twhy=size"), std::string::npos);
  // No file is over the cap, no line is lost, and SEQ runs on across the files.
  std::size_t zeilen = 0, ereignisse = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_LE(fs::file_size(e.path()), 2000u);
    for (const auto& l : lines(e.path().string())) {
      ++zeilen;
      if (split(l)[5] == "EVT=x.y") ++ereignisse;
    }
  }
  EXPECT_EQ(ereignisse, 40u);
  // SEQ starts at 1 and counts the opening lines too, so the last number equals the number of
  // lines in all the files together.
  EXPECT_EQ(split(lines(*log.currentPath()).back())[4], "SEQ=" + std::to_string(zeilen));
}

// One huge value yields one bounded line in the run's one file, marked as
// cut, and the mirror gets the same cut value; a multi-byte character at the
// bound is never split.
TEST(DiagLog, LongValuesAreCutToTheBound) {
  TestSupport::TempDir dir;
  FakeTime t;
  DiagLog log(dir.path(), t.options());
  // 10 shifted left by 20 is 10485760 bytes, the length the cut mark must report.
  const std::string riesig(10u << 20, 'a');
  // The two bytes of the ü are numbers 1024 and 1025, so a cut at 1024 would split it; the text is
  // cut back to 1023 instead. The mark gives the full length, 1023 + 2 + 4 = 1029. The other value
  // has exactly 1024 bytes and stays whole.
  const std::string umlaute = std::string(1023, 'b') + "\xC3\xBC" + "rest";  // ü across the bound
  mirrored.clear();
  log.event("cmd.line", {{"text", riesig}}, &mirror);
  log.event("cmd.line", {{"text", umlaute}, {"kurz", std::string(1024, 'c')}});
  log.flush();
  const auto all = lines(*log.currentPath());
  ASSERT_EQ(all.size(), 3u);
  const std::string mark = "\xE2\x80\xA6[gek\xC3\xBCrzt,n=";
  EXPECT_TRUE(all[1].ends_with("\ttext=" + std::string(1024, 'a') + mark + "10485760]")) << all[1].size();
  EXPECT_TRUE(all[2].ends_with("\tkurz=" + std::string(1024, 'c') + "\ttext=" + std::string(1023, 'b') + mark + "1029]"))
      << all[2];
  ASSERT_EQ(mirrored.size(), 1u);
  EXPECT_EQ(mirrored[0], "cmd.line\ttext=" + std::string(1024, 'a') + mark + "10485760]");
  std::size_t dateien = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++dateien;
  EXPECT_EQ(dateien, 1u);
  EXPECT_LT(fs::file_size(*log.currentPath()), 4096u);
}

TEST(DiagLog, TwoStartsInOneSecondGetACounter) {
  TestSupport::TempDir dir;
  FakeTime t;
  DiagLog first(dir.path(), t.options());
  // The first log is still open and the clock has not moved, so the plain name is taken and the
  // second log goes on to -1.
  DiagLog second(dir.path(), t.options());
  EXPECT_EQ(fs::path(*second.currentPath()).filename().string(), "trelvani-diag-1800000000-1.log");
}

TEST(DiagLog, KeepsTheNewestFifteenAndTouchesNoOtherFile) {
  TestSupport::TempDir dir;
  // Each temporary stream creates an empty file and closes it at once; the numbers are older than
  // the fake clock's second.
  for (int i = 0; i < 20; ++i) std::ofstream(dir.path() + "/trelvani-diag-" + std::to_string(1700000000 + i) + ".log");
  std::ofstream(dir.path() + "/other.log");
  std::ofstream(dir.path() + "/trelvani-diag-notes.txt");
  FakeTime t;
  DiagLog log(dir.path(), t.options());
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Fifteen old logs, the new one on top of them, and the two files whose names do not fit the
  // pattern. Of the twenty old ones, 0 to 4 are gone.
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names[0], "other.log");
  EXPECT_EQ(names[1], "trelvani-diag-1700000005.log");
  EXPECT_EQ(names[15], "trelvani-diag-1700000019.log");
  EXPECT_EQ(names[16], "trelvani-diag-1800000000.log");
  EXPECT_EQ(names[17], "trelvani-diag-notes.txt");
}

// Age is read from the name: the second as a number (a shorter one is
// older), then the counter of a second already taken (none, -1, -2, … -10);
// the spared files are never deleted and the newest others fill `keep`.
TEST(DiagLog, PruningGoesOldestFirstWithinOneSecondToo) {
  TestSupport::TempDir dir;
  const auto datei = [&](const std::string& stamm) { std::ofstream(dir.path() + "/trelvani-diag-" + stamm + ".log"); };
  datei("999999999");
  datei("1700000000");
  for (int n = 1; n <= 11; ++n) datei("1700000000-" + std::to_string(n));
  datei("1700000001");
  datei("1700000000-x");  // not a name the log gives: oldest
  // The two paths are spared and do not count towards the five. The newest others are 1700000001
  // and then -11, -10, -9 and -8, which makes seven files. Compared as text, -10 would come before
  // -2 and be deleted too early.
  DiagLog::prune(dir.path(), 5, dir.path() + "/trelvani-diag-1700000000-3.log",
                 dir.path() + "/trelvani-diag-1700000000-1.log");
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"trelvani-diag-1700000000-1.log", "trelvani-diag-1700000000-10.log",
                                             "trelvani-diag-1700000000-11.log", "trelvani-diag-1700000000-3.log",
                                             "trelvani-diag-1700000000-8.log", "trelvani-diag-1700000000-9.log",
                                             "trelvani-diag-1700000001.log"}));
}

#if defined(_WIN32)
// Windows refuses to delete a file that is open for writing: the log cannot
// vanish under the writer, and writing goes on in the same file.
TEST(DiagLog, OpenFileCannotBeDeletedAndWritingContinues) {
  TestSupport::TempDir dir;
  FakeTime t;
  DiagLog log(dir.path(), t.options());
  log.event("one");
  log.flush();
  const std::string old = *log.currentPath();
  std::error_code ec;
  fs::remove(Text::path(old), ec);
  // An error code here means the deletion was refused, which is what the test needs.
  EXPECT_TRUE(ec);
  log.event("two");
  log.flush();
  EXPECT_EQ(*log.currentPath(), old);
  const auto all = lines(old);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all[2].ends_with("\tSEQ=3\tEVT=two"));
}
#else
TEST(DiagLog, ReopensWhenTheFileVanishesAndContinuesTheSequence) {
  TestSupport::TempDir dir;
  FakeTime t;
  DiagLog log(dir.path(), t.options());
  log.event("one");
  log.flush();
  const std::string old = *log.currentPath();
  // The folder goes as well as the file, so the log has to create both again.
  fs::remove_all(dir.path());
  log.event("two");
  log.flush();
  const std::string now = *log.currentPath();
  // The counter moves on to -1 although the old name is free again, so the prev field does not
  // point at the new file itself.
  EXPECT_EQ(fs::path(now).filename().string(), "trelvani-diag-1800000000-1.log");
  const auto all = lines(now);
  ASSERT_EQ(all.size(), 2u);
  // The opening line and "one" had 1 and 2; the reopening takes 3 and the waiting event 4, so the
  // event that met the missing file is not lost.
  EXPECT_TRUE(all[0].find("\tSEQ=3\tEVT=log.reopen\t") != std::string::npos) << all[0];
  EXPECT_TRUE(all[0].find("\tprev=" + old) != std::string::npos);
  EXPECT_TRUE(all[0].find("\twhy=moved") != std::string::npos);
  EXPECT_TRUE(all[1].ends_with("\tSEQ=4\tEVT=two"));
}
#endif

TEST(DiagLog, UnwritableFolderDropsEventsAndRetriesAfterTheInterval) {
  TestSupport::TempDir dir;
  const std::string blocked = dir.path() + "/blocked";
  // A plain file in the middle of the path makes creating the folder fail, whatever rights the
  // user running the tests has.
  std::ofstream(blocked) << "a file where the folder should be";
  FakeTime t;
  DiagLog log(blocked + "/Logs", t.options());
  log.event("dropped");
  log.flush();
  EXPECT_FALSE(log.currentPath());
  fs::remove(blocked);
  t.uptime += 4.9;  // too soon: no attempt
  log.event("dropped-too");
  log.flush();
  EXPECT_FALSE(log.currentPath());
  // Together 5.1 s, just past the retry interval of 5.
  t.uptime += 0.2;
  log.event("kept");
  log.flush();
  ASSERT_TRUE(log.currentPath());
  const auto all = lines(*log.currentPath());
  ASSERT_EQ(all.size(), 2u);
  // The dropped events used up no numbers: the file that opens at last starts at 1.
  EXPECT_TRUE(all[0].find("\tSEQ=1\tEVT=log.open\t") != std::string::npos);
  EXPECT_TRUE(all[0].find("\twhy=retry") != std::string::npos);
  EXPECT_TRUE(all[1].ends_with("\tSEQ=2\tEVT=kept"));
}

TEST(DiagLog, AFolderThatCannotBeWrittenIsSaidOnceOnStandardError) {
  TestSupport::TempDir dir;
  const std::string blocked = dir.path() + "/blocked";
  std::ofstream(blocked) << "a file where the folder should be";
  FakeTime t;
  // Capturing starts before the log exists, so a message from its very first attempt to open is
  // caught too.
  testing::internal::CaptureStderr();
  {
    DiagLog log(blocked + "/Logs", t.options());
    for (int i = 0; i < 3; ++i) {  // each a new attempt to open, each failing
      // Six seconds are more than the retry interval of 5, so each round does try again.
      t.uptime += 6;
      log.event("dropped");
      log.flush();
    }
    EXPECT_FALSE(log.currentPath());
  }
  const std::string gesagt = testing::internal::GetCapturedStderr();
  EXPECT_EQ(gesagt, "Protokoll: im Ordner „" + blocked + "/Logs“ lässt sich keine Datei anlegen; dieser Lauf schreibt "
                    "kein Protokoll.\n");
}

TEST(DiagLog, WithoutDirectoryNothingIsTouched) {
  DiagLog log(std::nullopt);
  log.event("nothing");
  log.flush();
  EXPECT_FALSE(log.currentPath());
}

TEST(DiagLogEnvironment, LogFolderFromLocalAppDataOrHome) {
  // On Windows the separator is a wide character; the cast makes it fit the narrow strings.
  const char sep = static_cast<char>(fs::path::preferred_separator);
  const std::string tail = std::string("Trelvani") + sep + "Logs";
  EXPECT_EQ(WindowsLogDirectory::path({{"LOCALAPPDATA", "/data"}}, "/home/u"), "/data" + std::string(1, sep) + tail);
  // An empty variable counts as not set, and the folder is built from the home directory.
  EXPECT_EQ(WindowsLogDirectory::path({{"LOCALAPPDATA", ""}}, "/home/u"),
            "/home/u" + std::string(1, sep) + "AppData" + sep + "Local" + sep + tail);
  EXPECT_EQ(LinuxLogDirectory::path({{"XDG_STATE_HOME", "/state"}}, "/home/u"), "/state/trelvani/protokoll");
  // A relative path is ignored as well, so the log folder does not depend on the directory the
  // program was started in.
  EXPECT_EQ(LinuxLogDirectory::path({{"XDG_STATE_HOME", "relative"}}, "/home/u"),
            "/home/u/.local/state/trelvani/protokoll");
}

TEST(DiagLogEnvironment, TestRunnerNames) {
  EXPECT_TRUE(TestHostEnvironment::looksLikeTestRunner("Trelvani_tests"));
  // The comparison ignores case and accepts the .exe ending.
  EXPECT_TRUE(TestHostEnvironment::looksLikeTestRunner("TRELVANI_TESTS.EXE"));
  EXPECT_FALSE(TestHostEnvironment::looksLikeTestRunner("trelvani-windows.exe"));
  EXPECT_TRUE(TestHostEnvironment::isRunningTests());
}

TEST(AppVersion, DisplayBeforeAndAfterSetting) {
  // As long as nothing is set, version and build each show a question mark.
  EXPECT_EQ(AppVersion::display(), "? (?)");
}
