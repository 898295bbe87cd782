#pragma once
// A temporary data folder and stand-in machine folder for one test, with the
// event log's events collected.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport/Protokollrekorder.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/Umgebung.h"
#include "TrelvaniLeitung/Protokoll/Protokoll.h"

namespace Datenordner {

namespace fs = std::filesystem;
using Ereignis = std::pair<std::string, TrelvaniLeitung::Protokoll::Felder>;

inline std::string lies(const fs::path& p) {
  std::ifstream datei(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(datei), std::istreambuf_iterator<char>());
}

inline void schreibe(const fs::path& p, const std::string& inhalt) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << inhalt;
}

class Test : public testing::Test {
 protected:
  // Every event logged during the test, in order.
  std::vector<Ereignis> ereignisse() const {
    std::vector<Ereignis> liste;
    for (auto& e : protokoll.alle()) liste.emplace_back(std::move(e.name), std::move(e.felder));
    return liste;
  }
  // The file names in the data folder, sorted.
  std::vector<std::string> dateien() {
    std::vector<std::string> namen;
    std::error_code egal;
    for (const auto& e : fs::directory_iterator(ordner, egal)) {
      if (e.is_regular_file()) namen.push_back(e.path().filename().string());
    }
    std::sort(namen.begin(), namen.end());
    return namen;
  }
  fs::path in(const std::string& name) const { return fs::path(ordner) / name; }

  TestSupport::TempDir basis, maschine;
  TestSupport::Umgebung ersatz{"TRELVANI_ERSATZ_ORDNER", maschine.path()};
  TestSupport::Umgebung lokal{"LOCALAPPDATA", basis.path()};
  const std::string ordner = (fs::path(basis.path()) / "Trelvani").string();  // not there yet
  TestSupport::Protokollrekorder protokoll{TestSupport::Protokollrekorder::prozessprotokoll};
};

}  // namespace Datenordner
