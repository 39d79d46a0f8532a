#include "sim/core/linefaults.h"

#include <algorithm>

namespace tethra::sim {

void TLineFaults::Schedule(size_t skip, TFaultKind kind, uint8_t flips) {
  const TScheduled fault{position_ + skip, kind, flips};
  const auto at = std::upper_bound(
      scheduled_.begin(), scheduled_.end(), fault.position,
      [](uint64_t position, const TScheduled& other) { return position < other.position; });
  scheduled_.insert(at, fault);
}

bool TLineFaults::Chance(double rate) {
  if (rate <= 0)
    return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < rate;
}

std::string TLineFaults::Apply(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) {
    bool drop = Chance(rates_.drop);
    bool corrupt = !drop && Chance(rates_.corrupt);
    uint8_t chosenFlips = 0;
    while (!scheduled_.empty() && scheduled_.front().position <= position_) {
      if (scheduled_.front().position == position_) {
        drop = scheduled_.front().kind == TFaultKind::kDrop;
        corrupt = !drop;
        chosenFlips = scheduled_.front().flips;
      }
      scheduled_.pop_front();
    }
    ++position_;
    if (drop) {
      ++dropped_;
      continue;
    }
    if (corrupt) {
      // One to eight flipped bits, never none.
      const uint8_t flips = chosenFlips != 0
                                ? chosenFlips
                                : uint8_t(std::uniform_int_distribution<int>(1, 255)(random_));
      byte = char(uint8_t(byte) ^ flips);
      ++corrupted_;
    }
    out.push_back(byte);
  }
  return out;
}

}  // namespace tethra::sim
