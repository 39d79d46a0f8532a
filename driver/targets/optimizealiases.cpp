#include "driver/targets/optimizealiases.h"

#include <algorithm>
#include <set>

namespace tethra {

std::vector<TMemoryGroup> TOptimizeAliases::Groups(uint32_t maxPiece) const {
  const std::set<uint32_t> marked(noted_.begin(), noted_.end());
  std::vector<TMemoryGroup> runs;
  for (const uint32_t address : marked) {
    if (!runs.empty()) {
      TMemoryGroup& last = runs.back();
      const uint32_t end = last.Start + last.Length;
      if (address - end <= kLargestBridgedGap) {
        last.Length = address + 1 - last.Start;
        continue;
      }
    }
    runs.push_back({.Start = address, .Length = 1});
  }
  const uint32_t piece = std::max<uint32_t>(maxPiece, 1);
  std::vector<TMemoryGroup> groups;
  for (const TMemoryGroup& run : runs)
    for (uint32_t offset = 0; offset < run.Length; offset += piece)
      groups.push_back(
          {.Start = run.Start + offset, .Length = std::min(piece, run.Length - offset)});
  return groups;
}

uint32_t LongestRamRead(uint32_t s) {
  if (s == 0)
    return 64;
  // A packet too small to carry a read after its header still reads one byte at a time.
  const int64_t longest = int64_t(s) - int64_t(s & 3) - 4;
  return longest < 1 ? 1 : uint32_t(longest);
}

}  // namespace tethra
