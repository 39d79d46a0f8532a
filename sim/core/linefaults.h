// Faults of the line between PC and unit: bytes corrupted or lost at a set rate in either
// direction (drawn from a seeded generator, so a run can be repeated), and single faults placed
// on an exact byte for tests that need to know where the damage falls.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>

namespace tethra::sim {

enum class TDirection : uint8_t { kToUnit, kToHost };

struct TLineFaultRates {
  double corrupt = 0;  // probability that a byte arrives with bits flipped
  double drop = 0;     // probability that a byte is lost
};

enum class TFaultKind : uint8_t { kCorrupt, kDrop };

class TLineFaults {
 public:
  explicit TLineFaults(uint64_t seed = 1) : random_(seed) {}

  void SetRates(TLineFaultRates rates) { rates_ = rates; }
  TLineFaultRates Rates() const { return rates_; }
  void Reseed(uint64_t seed) { random_.seed(seed); }
  // Damages the byte that comes after skip more bytes have passed in this direction. A corruption
  // flips the bits of flips, or random bits when flips is 0 (flips 0x03 turns an ACK into a NAK).
  void Schedule(size_t skip, TFaultKind kind, uint8_t flips = 0);
  void ClearScheduled() { scheduled_.clear(); }

  // The bytes as they arrive at the far end; counts what it did.
  std::string Apply(std::string_view bytes);

  uint64_t corrupted() const { return corrupted_; }
  uint64_t dropped() const { return dropped_; }

 private:
  struct TScheduled {
    uint64_t position;
    TFaultKind kind;
    uint8_t flips;
  };

  bool Chance(double rate);

  TLineFaultRates rates_;
  std::mt19937_64 random_;
  std::deque<TScheduled> scheduled_;
  uint64_t position_ = 0;  // bytes that have passed so far
  uint64_t corrupted_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace tethra::sim
