// Linked into every test program on Linux: unless the environment names one,
// the program's stand-in machine (its persistent and its runtime state) gets
// a fresh folder of its own, removed when the program ends. Nothing a test
// does through the stand-in reaches the user's home, and programs the test
// starts inherit the folder.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

class EigenerMaschinenordner {
 public:
  EigenerMaschinenordner() {
    if (const char* gesetzt = ::getenv("TRELVANI_ERSATZ_ORDNER"); gesetzt && *gesetzt) return;
    std::error_code fehler;
    std::string muster = (std::filesystem::temp_directory_path(fehler) / "trelvani-maschine-XXXXXX").string();
    if (fehler || ::mkdtemp(muster.data()) == nullptr) return;
    ordner_ = muster;
    eigner_ = ::getpid();
    ::setenv("TRELVANI_ERSATZ_ORDNER", ordner_.c_str(), 1);
  }
  ~EigenerMaschinenordner() {
    // A forked child that ends leaves the folder to the program.
    if (ordner_.empty() || ::getpid() != eigner_) return;
    std::error_code egal;
    std::filesystem::remove_all(ordner_, egal);
  }

 private:
  std::string ordner_;
  pid_t eigner_ = 0;
};

const EigenerMaschinenordner einmal;

}  // namespace
