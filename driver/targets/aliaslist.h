// The data-memory map of a debugged chip: which logical register addresses are read from which
// physical ones, which read as zero and which read as the saved stop value. The executive keeps
// some registers (W, STATUS, PCLATH, FSR) in its save area while the target is halted and mirrors
// banked registers, so a logical address does not always name the physical byte that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/chiprecord.h"

namespace tethra {

// Logical start → physical start over a length.
struct TAliasEntry {
  uint32_t Start = 0;
  uint32_t Other = 0;
  uint32_t Length = 0;

  bool Covers(uint32_t logical) const { return logical >= Start && logical - Start < Length; }
  uint32_t PhysicalOf(uint32_t logical) const { return Other + (logical - Start); }
};

// Logical start → the logical start of another range it mirrors, over a length; resolved into
// aliases once every alias is known.
struct TDependancyEntry : TAliasEntry {};

class TAliasList {
 public:
  std::vector<TAliasEntry> Aliases;
  std::vector<TDependancyEntry> Dependencies;
  // Read as 0 (Other is unused).
  std::vector<TAliasEntry> ZeroRanges;
  // Read as the low byte of the last stop value (Other is unused).
  std::vector<TAliasEntry> SavedRanges;

  void Clear();
  // Builds the lists from the record's alias entries, then resolves the dependencies.
  void Build(const TChipRecord& debugInfo);
  // Turns every dependency into aliases, zero ranges and saved ranges of the addresses it
  // mirrors, then empties the dependency list.
  void ResolveDependencies();

  // The physical address a logical one is read from, if any alias covers it.
  std::optional<uint32_t> PhysicalOf(uint32_t logical) const;
  bool IsZero(uint32_t logical) const;
  bool IsSaved(uint32_t logical) const;
  // The lowest and highest logical address the map names (aliases, zero and saved-value ranges):
  // the data memory the debugger reaches. False for an empty map.
  bool Span(uint32_t& first, uint32_t& last) const;
};

}  // namespace tethra
