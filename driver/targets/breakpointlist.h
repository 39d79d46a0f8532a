// The program breakpoints of a debugged target, in the break mode they were installed in, with
// the program bytes a software breakpoint replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tethra {

// The two ways a breakpoint stops the program.
inline constexpr uint8_t kHardwareBreak = 0;  // the executive compares the PC
inline constexpr uint8_t kSoftwareBreak = 1;  // a break instruction planted in program memory

struct TBreakPoint {
  uint32_t Address = 0;
  uint8_t Kind = kHardwareBreak;
  // The program bytes a software breakpoint replaced.
  std::string SavedBytes;
};

class TBreakPointList {
 public:
  uint8_t Mode = kHardwareBreak;

  // True when the address was not yet in the list.
  bool Add(uint32_t address);
  // True when the address was in the list.
  bool Remove(uint32_t address);
  void Clear() { points_.clear(); }
  TBreakPoint* Find(uint32_t address);
  size_t Count() const { return points_.size(); }
  bool Empty() const { return points_.empty(); }
  TBreakPoint& operator[](size_t i) { return points_[i]; }
  const TBreakPoint& operator[](size_t i) const { return points_[i]; }
  std::vector<TBreakPoint>::iterator begin() { return points_.begin(); }
  std::vector<TBreakPoint>::iterator end() { return points_.end(); }

 private:
  std::vector<TBreakPoint> points_;
};

}  // namespace tethra
