#include "driver/targets/breakpointlist.h"

#include <algorithm>

namespace tethra {

bool TBreakPointList::Add(uint32_t address) {
  if (Find(address) != nullptr)
    return false;
  points_.push_back(TBreakPoint{.Address = address, .Kind = Mode, .SavedBytes = {}});
  return true;
}

bool TBreakPointList::Remove(uint32_t address) {
  const auto found = std::find_if(points_.begin(), points_.end(),
                                  [&](const TBreakPoint& p) { return p.Address == address; });
  if (found == points_.end())
    return false;
  points_.erase(found);
  return true;
}

TBreakPoint* TBreakPointList::Find(uint32_t address) {
  for (TBreakPoint& point : points_)
    if (point.Address == address)
      return &point;
  return nullptr;
}

}  // namespace tethra
