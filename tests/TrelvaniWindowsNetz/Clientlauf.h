#pragma once
// Runs the built client as a separate process with its own environment,
// standard output and standard error in files (Linux tests).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/Programmlauf.h"

namespace {

std::string lies(const std::string& pfad) { return TestSupport::liesDatei(pfad); }

class Client : public TestSupport::Programmlauf {
 public:
  // `eingabe`: a file or FIFO as standard input.
  Client(const std::string& ordner, const std::vector<std::string>& argumente,
         const std::map<std::string, std::string>& umgebung,
         const std::optional<std::string>& eingabe = std::nullopt)
      : Programmlauf(TRELVANI_CLIENT, naechsterStamm(ordner), argumente, umgebung, eingabe) {
    EXPECT_TRUE(gestartet());
  }
  // The exit code, or 128 + the signal that ended the process; -1 (and
  // the process killed) when it is still running after 20 s.
  int warte() { return Programmlauf::warte(std::chrono::seconds(20)); }
  // Waits until standard error shows the text (the client mirrors its log).
  bool zeigt(const std::string& text) const { return Programmlauf::zeigt(text, std::chrono::seconds(10)); }

 private:
  static std::string naechsterStamm(const std::string& ordner) {
    static int nummer = 0;
    return ordner + "/lauf" + std::to_string(++nummer);
  }
};

}  // namespace
