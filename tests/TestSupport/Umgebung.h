#pragma once
// Sets an environment variable of the test process for one scope (the
// stand-in's machine folder, for instance); the old value comes back after.
#include <cstdlib>
#include <optional>
#include <string>

namespace TestSupport {

class Umgebung {
 public:
  Umgebung(std::string name, const std::string& wert) : name_(std::move(name)) {
    if (const char* alt = std::getenv(name_.c_str())) alt_ = alt;
    setze(wert.c_str());
  }
  ~Umgebung() { setze(alt_ ? alt_->c_str() : nullptr); }
  Umgebung(const Umgebung&) = delete;
  Umgebung& operator=(const Umgebung&) = delete;

 private:
  void setze(const char* wert) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), wert ? wert : "");
#else
    if (wert) {
      setenv(name_.c_str(), wert, 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }
  std::string name_;
  std::optional<std::string> alt_;
};

}  // namespace TestSupport
