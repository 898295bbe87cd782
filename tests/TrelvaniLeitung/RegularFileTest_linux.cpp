// Files the client reads must be plain files, and opening one never waits:
// a named pipe in the place of the settings, the trust list or the command
// file used to hold the start for good.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSupport/TempDir.h"
#include "Trelvani/Host/Settings/FileSettingsStore.h"
#include "Trelvani/Settings/RegularFile.h"
#include "TrelvaniLeitung/Vertrauen/VertrauensAblage.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace R = Trelvani::RegularFile;

namespace {

// Makes a FIFO and, should a reader hang in it after all, lets it go after a
// while so that the test fails instead of hanging.
class Rohr {
 public:
  explicit Rohr(std::string pfad) : pfad_(std::move(pfad)) {
    ok_ = ::mkfifo(pfad_.c_str(), 0600) == 0;
    waechter_ = std::thread([this] {
      for (int i = 0; i < 300 && !fertig_.load(); ++i) std::this_thread::sleep_for(10ms);
      while (!fertig_.load()) {
        const int fd = ::open(pfad_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  ~Rohr() {
    fertig_.store(true);
    waechter_.join();
  }
  bool ok() const { return ok_; }

 private:
  std::string pfad_;
  bool ok_ = false;
  std::atomic<bool> fertig_{false};
  std::thread waechter_;
};

template <typename F>
std::chrono::milliseconds dauer(F&& f) {
  const auto beginn = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - beginn);
}

}  // namespace

TEST(RegularFile, ReadsPlainFilesAndRefusesEverythingElseAtOnce) {
  TestSupport::TempDir dir;
  const std::string rohr = dir.path() + "/rohr";
  Rohr wache(rohr);
  ASSERT_TRUE(wache.ok());
  std::ofstream(dir.path() + "/datei") << "inhalt";
  std::ofstream(dir.path() + "/gross") << std::string(100, 'x');

  EXPECT_EQ(std::get<R::Content>(R::read(dir.path() + "/datei")), (R::Content{'i', 'n', 'h', 'a', 'l', 't'}));
  EXPECT_TRUE(std::holds_alternative<R::Missing>(R::read(dir.path() + "/fehlt")));
  EXPECT_TRUE(std::holds_alternative<R::Missing>(R::read(dir.path() + "/ordner-fehlt/datei")));
  EXPECT_TRUE(std::holds_alternative<R::NotRegular>(R::read(dir.path())));
  EXPECT_TRUE(std::holds_alternative<R::NotRegular>(R::read("/dev/null")));
  EXPECT_TRUE(std::holds_alternative<R::Failed>(R::read(dir.path() + "/gross", 99)));
  EXPECT_TRUE(std::holds_alternative<R::Content>(R::read(dir.path() + "/gross", 100)));
  R::Result gelesen;
  EXPECT_LT(dauer([&] { gelesen = R::read(rohr); }), 10s);
  EXPECT_TRUE(std::holds_alternative<R::NotRegular>(gelesen));
}

TEST(RegularFile, SettingsAndTrustListInAPipesPlaceAreRefusedNotWaitedOn) {
  TestSupport::TempDir dir;
  const std::string einstellungen = dir.path() + "/nutzerwerte.json";
  const std::string liste = dir.path() + "/vertrauen.json";
  Rohr a(einstellungen), b(liste);
  ASSERT_TRUE(a.ok() && b.ok());

  Trelvani::FileSettingsStore store(einstellungen);
  EXPECT_LT(dauer([&] { EXPECT_FALSE(store.data("k")); }), 10s);
  // Nothing is moved aside or written over the pipe.
  EXPECT_TRUE(fs::is_fifo(einstellungen));
  EXPECT_FALSE(fs::exists(einstellungen + ".unreadable"));

  TrelvaniLeitung::DateiAblage ablage(liste);
  TrelvaniLeitung::AblageInhaltWert inhalt;
  EXPECT_LT(dauer([&] { inhalt = ablage.lies(); }), 10s);
  EXPECT_TRUE(std::holds_alternative<TrelvaniLeitung::AblageInhalt::Unerreichbar>(inhalt));
}
