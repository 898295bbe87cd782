#pragma once
// Pointer writes merged while injection falls behind. The steering hands
// each device step to the rule instead of to the device and sends what the
// rule gives back, in that order:
//   - a relative write is added to a relative write that waits,
//   - an absolute write replaces an absolute write that waits,
//   - anything else (a button, a key, the wheel, a read of the cursor, the
//     end of the focus) is a barrier: the waiting write goes out first, and
//     the barrier itself right after it,
//   - local pointer use drops the waiting write: unmerged it would have gone
//     out before the user's own motion, which now stands.
// While the rule is not collecting, every step goes out at once. The pointer
// ends where the unmerged steps would have put it: the position itself is
// computed step by step by the steering; only the writes between are left
// out. A rule: no I/O, clock or thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace TrelvaniFuehrung {

class Zugsammelregel {
 public:
  struct Relativ {
    std::int64_t dx = 0, dy = 0;
    bool operator==(const Relativ&) const = default;
  };
  struct Absolut {
    std::int64_t x = 0, y = 0;
    bool operator==(const Absolut&) const = default;
  };
  struct Sperre {  // anything that is not a pointer write; `art` only tells them apart
    int art = 0;
    bool operator==(const Sperre&) const = default;
  };
  using Schritt = std::variant<Relativ, Absolut, Sperre>;

  // Whether moves wait for the sink: more than one queued and either several
  // (`mehrere`) or the oldest older than `frist`.
  static constexpr std::size_t mehrere = 3;
  static constexpr std::uint64_t fristNs = 2'000'000;
  static bool staut(std::size_t wartend, std::uint64_t aeltestesAlterNs) {
    return wartend >= 2 && (wartend >= mehrere || aeltestesAlterNs >= fristNs);
  }

  // Starts or ends collecting; ending gives the waiting write, if any.
  void sammle() { sammelt_ = true; }
  std::optional<Schritt> gibFrei();
  bool sammelt() const { return sammelt_; }
  bool wartet() const { return wartet_.has_value(); }

  // Drops the waiting write, if any (collecting goes on); true when one waited.
  bool verwirf() { return std::exchange(wartet_, std::nullopt).has_value(); }

  // The steps to send now, oldest first.
  std::vector<Schritt> schritt(const Schritt& s);

  // Writes that were folded into a later one.
  std::int64_t zusammengefasst() const { return zusammengefasst_; }

 private:
  bool sammelt_ = false;
  std::optional<Schritt> wartet_;
  std::int64_t zusammengefasst_ = 0;
};

}  // namespace TrelvaniFuehrung
