// The read planner of data memory: which physical stretches to read so that a set of scattered
// register addresses costs few ICD commands.
#pragma once

#include <cstdint>
#include <vector>

namespace tethra {

// One stretch of physical data memory read in one command.
struct TMemoryGroup {
  uint32_t Start = 0;
  uint32_t Length = 0;
  bool operator==(const TMemoryGroup&) const = default;
};

// Plans the reads of a set of physical addresses: near addresses are read together (a gap of a
// few bytes costs less than another command), and no read is longer than the ICD takes.
class TOptimizeAliases {
 public:
  // Gaps of at most this many unread addresses are read across.
  static constexpr uint32_t kLargestBridgedGap = 5;

  void Note(uint32_t physical) { noted_.push_back(physical); }
  // The reads, lowest first, none longer than maxPiece bytes.
  std::vector<TMemoryGroup> Groups(uint32_t maxPiece) const;

 private:
  std::vector<uint32_t> noted_;
};

// The longest data-memory read for an ICD whose maximum block size is s (0: not reported).
uint32_t LongestRamRead(uint32_t s);

}  // namespace tethra
