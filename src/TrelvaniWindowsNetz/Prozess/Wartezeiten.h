#pragma once
// How long received moves waited from their arrival to their hand-over to
// the sink, since the last look: the 99th percentile and the longest, in
// milliseconds (a percentile is the upper end of its millisecond). A rule: no
// I/O, clock or thread.
#include <algorithm>
#include <array>
#include <cstdint>

namespace TrelvaniWindowsNetz {

class Wartezeiten {
 public:
  void merke(std::uint64_t ns, std::int64_t anzahl = 1) {
    if (anzahl <= 0) return;
    const std::uint64_t ms = ns / 1'000'000;
    faecher_[std::min<std::uint64_t>(ms, faecher_.size() - 1)] += anzahl;
    gesamt_ += anzahl;
    laengste_ = std::max(laengste_, ns);
  }
  std::int64_t anzahl() const { return gesamt_; }
  // 0 when nothing was noted; the last bin holds everything from its start on.
  std::int64_t perzentil99Ms() const {
    if (gesamt_ == 0) return 0;
    const std::int64_t schwelle = (gesamt_ * 99 + 99) / 100;
    std::int64_t summe = 0;
    for (std::size_t i = 0; i < faecher_.size(); ++i) {
      summe += faecher_[i];
      if (summe >= schwelle) return static_cast<std::int64_t>(i) + 1;
    }
    return static_cast<std::int64_t>(faecher_.size());
  }
  double laengsteMs() const { return static_cast<double>(laengste_) / 1e6; }
  void neu() { *this = Wartezeiten{}; }

 private:
  std::array<std::int64_t, 1001> faecher_{};
  std::int64_t gesamt_ = 0;
  std::uint64_t laengste_ = 0;
};

}  // namespace TrelvaniWindowsNetz
