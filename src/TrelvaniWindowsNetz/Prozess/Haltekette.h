#pragma once
// What stops a started service, as a value.
//
// A service's start gives back a `Halt`: the one thing that stops it. The
// client keeps them in a `Haltekette` in the order it started them, so that
// shut-down stops them in the reverse order by construction, and the order
// can be read in one place (the start). A stop is known by its service's
// key (Endfolge.h).
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TrelvaniWindowsNetz/Prozess/Endfolge.h"

namespace TrelvaniWindowsNetz {

// Move-only; runs its stop at most once: on halte() or when destroyed. A
// default-made Halt is the start of a service that did not start: it stops
// nothing, and the chain does not keep it.
class Halt {
 public:
  Halt() = default;
  Halt(Endfolge::Dienst dienst, std::function<void()> stoppe) : dienst_(dienst), stoppe_(std::move(stoppe)) {}
  Halt(Halt&& o) noexcept : dienst_(o.dienst_), stoppe_(std::exchange(o.stoppe_, nullptr)) {}
  Halt& operator=(Halt&& o) noexcept {
    if (this != &o) {
      halte();
      dienst_ = o.dienst_;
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
  Endfolge::Dienst dienst() const { return dienst_; }

 private:
  Endfolge::Dienst dienst_ = Endfolge::Dienst::kopplung;
  std::function<void()> stoppe_;
};

// The stops of the started services, in start order.
class Haltekette {
 public:
  Haltekette() = default;
  Haltekette(const Haltekette&) = delete;
  Haltekette& operator=(const Haltekette&) = delete;
  ~Haltekette() { halteAlle(); }

  // Whether halte() found the service's stop.
  enum class Gehalten : std::uint8_t { ja, fehlt };

  // Keeps the stop; one with nothing to stop is dropped.
  void nimm(Halt halt) {
    if (halt.offen()) glieder_.push_back(std::move(halt));
  }
  // Stops every service still running, the last started first.
  void halteAlle() {
    while (!glieder_.empty()) {
      Halt letzter = std::move(glieder_.back());
      glieder_.pop_back();
      laeuft(letzter);
    }
  }
  // Stops that service now, out of the reverse order (the last started of
  // it, should there be several); `fehlt` when none is held.
  Gehalten halte(Endfolge::Dienst dienst) {
    for (auto it = glieder_.rbegin(); it != glieder_.rend(); ++it) {
      if (it->dienst() != dienst) continue;
      Halt halt = std::move(*it);
      glieder_.erase(std::next(it).base());
      laeuft(halt);
      return Gehalten::ja;
    }
    return Gehalten::fehlt;
  }
  // The names of the stops still held, in start order.
  std::vector<std::string> namen() const {
    std::vector<std::string> n;
    n.reserve(glieder_.size());
    for (const auto& g : glieder_) n.emplace_back(Endfolge::name(g.dienst()));
    return n;
  }
  // The names of the stops the chain has run, in the order they ran.
  const std::vector<std::string>& gelaufen() const { return gelaufen_; }

 private:
  void laeuft(Halt& halt) {
    if (halt.offen()) gelaufen_.emplace_back(Endfolge::name(halt.dienst()));
    halt.halte();
  }

  std::vector<Halt> glieder_;
  std::vector<std::string> gelaufen_;
};

}  // namespace TrelvaniWindowsNetz
