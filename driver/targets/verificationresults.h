// The mismatches found by the last verify, and the report the user sees.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/chiprecord.h"

namespace tethra {

// What a recorded problem concerns; also how its address and values are printed.
enum TProblemKind : uint8_t {
  kEepromByteProblem = 0,
  kProgramByteProblem = 1,
  kProgramWordProblem = 2,
  // Every configuration byte is recorded, equal or not, so that the report can describe both
  // words of each pair by fuse names.
  kConfigByteProblem = 3,
};

struct TRecordedProblem {
  uint32_t Address = 0;
  // The image's value.
  uint32_t Expected = 0;
  // The target's value.
  uint32_t Read = 0;
  uint8_t Kind = 0;
};

class TVerificationResults {
 public:
  // The one instance the programming operations and the report share.
  static TVerificationResults& Instance();

  // Kinds above 3 are ignored.
  void AddProblem(uint32_t address, uint32_t expected, uint8_t kind, uint32_t read);
  void Clear();
  // The chip whose fuse names describe configuration problems.
  void SetChip(const TChipRecord& record) { chip_ = record; }

  bool HasEepromProblems() const { return !problems_[kEepromByteProblem].empty(); }
  bool HasProgramProblems() const {
    return !problems_[kProgramByteProblem].empty() || !problems_[kProgramWordProblem].empty();
  }
  const std::vector<TRecordedProblem>& Problems(uint8_t kind) const { return problems_.at(kind); }

  // Empty when nothing was recorded; otherwise program problems, an empty line, EEPROM problems,
  // an empty line, then each configuration pair with both words described. Lines end in CR LF.
  std::string Report() const;

 private:
  std::array<std::vector<TRecordedProblem>, 4> problems_;
  TChipRecord chip_;
};

}  // namespace tethra
