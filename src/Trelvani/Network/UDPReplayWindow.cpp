/*
 * Tells new counters from repeated or outdated ones with a ring of bits whose slots are reused as
 * the highest counter rises.
 */
#include "Trelvani/Network/UDPReplayWindow.h"

namespace Trelvani {
namespace {
// Counter 1,030 lands in word 0, bit 6, the same slot as counter 6.
constexpr std::size_t word(std::uint64_t c) { return static_cast<std::size_t>((c >> 6) & 15); }
constexpr std::uint64_t bit(std::uint64_t c) { return std::uint64_t{1} << (c & 63); }
}  // namespace

bool UDPReplayWindow::isSet(std::uint64_t c) const { return (bits_[word(c)] & bit(c)) != 0; }
void UDPReplayWindow::set(std::uint64_t c) { bits_[word(c)] |= bit(c); }
void UDPReplayWindow::clear(std::uint64_t c) { bits_[word(c)] &= ~bit(c); }

UDPReplayWindow::Verdict UDPReplayWindow::check(std::uint64_t c) const {
  if (!highest_ || c > *highest_) return Verdict::fresh;
  // With 2,000 as the highest, 977 is the oldest counter still judged.
  if (*highest_ - c > size - 1) return Verdict::tooOld;
  return isSet(c) ? Verdict::replay : Verdict::fresh;
}

void UDPReplayWindow::commit(std::uint64_t c) {
  if (!highest_) {
    highest_ = c;
    set(c);
  } else if (c <= *highest_) {
    if (*highest_ - c <= size - 1) set(c);
  } else if (c - *highest_ >= size) {
    bits_.fill(0);
    highest_ = c;
    set(c);
  } else {
    // Skipped counters inherit slots from older ones; uncleared, they would be reported as
    // replays.
    for (std::uint64_t n = *highest_ + 1; n < c; ++n) clear(n);
    clear(c);
    highest_ = c;
    set(c);
  }
}

}  // namespace Trelvani
