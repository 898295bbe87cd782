#pragma once
// What stops a started service, as a value.
//
// A service's start gives back a `Halt`: the one thing that stops it. The
// client keeps them in a `Haltekette` in the order it started them, so that
// shut-down stops them in the reverse order by construction, and the order
// can be read in one place (the start).
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TrelvaniWindowsNetz {

// Move-only; runs its stop at most once: on halte() or when destroyed.
class Halt {
 public:
  Halt() = default;
  Halt(std::string name, std::function<void()> stoppe) : name_(std::move(name)), stoppe_(std::move(stoppe)) {}
  Halt(Halt&& o) noexcept : name_(std::move(o.name_)), stoppe_(std::exchange(o.stoppe_, nullptr)) {}
  Halt& operator=(Halt&& o) noexcept {
    if (this != &o) {
      halte();
      name_ = std::move(o.name_);
      stoppe_ = std::exchange(o.stoppe_, nullptr);
    }
    return *this;
  }
  Halt(const Halt&) = delete;
  Halt& operator=(const Halt&) = delete;
  ~Halt() { halte(); }

  // Runs the stop if it has not run yet.
  void halte() {
    if (auto f = std::exchange(stoppe_, nullptr)) f();
  }
  // Whether a stop is still to run.
  bool offen() const { return static_cast<bool>(stoppe_); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::function<void()> stoppe_;
};

// The stops of the started services, in start order.
class Haltekette {
 public:
  Haltekette() = default;
  Haltekette(const Haltekette&) = delete;
  Haltekette& operator=(const Haltekette&) = delete;
  ~Haltekette() { halteAlle(); }

  void nimm(Halt halt) { glieder_.push_back(std::move(halt)); }
  // Stops every service still running, the last started first.
  void halteAlle() {
    while (!glieder_.empty()) {
      Halt letzter = std::move(glieder_.back());
      glieder_.pop_back();
      laeuft(letzter);
    }
  }
  // Stops the service of that name now, out of the reverse order (the last
  // started of that name, should there be several); false when none is held.
  bool halte(std::string_view name) {
    for (auto it = glieder_.rbegin(); it != glieder_.rend(); ++it) {
      if (it->name() != name) continue;
      Halt halt = std::move(*it);
      glieder_.erase(std::next(it).base());
      laeuft(halt);
      return true;
    }
    return false;
  }
  // The names of the stops still held, in start order.
  std::vector<std::string> namen() const {
    std::vector<std::string> n;
    n.reserve(glieder_.size());
    for (const auto& g : glieder_) n.push_back(g.name());
    return n;
  }
  // The names of the stops the chain has run, in the order they ran.
  const std::vector<std::string>& gelaufen() const { return gelaufen_; }

 private:
  void laeuft(Halt& halt) {
    if (halt.offen()) gelaufen_.push_back(halt.name());
    halt.halte();
  }

  std::vector<Halt> glieder_;
  std::vector<std::string> gelaufen_;
};

}  // namespace TrelvaniWindowsNetz
