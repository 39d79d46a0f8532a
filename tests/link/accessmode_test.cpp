// The table of ICD algorithm codes and the access modes they send, checked against the chip
// algorithms that use the codes and the log's names of the modes.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/chipalgorithm.h"
#include "driver/link/accessmode.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/lognames.h"

namespace tethra {
namespace {

int Number(AccessMode mode) {
  return static_cast<int>(mode);
}

// The firmware's modes 0-31 drive PIC16 parts, 32-59 PIC18 parts and 64-67 the 16-bit parts.
bool ModeDrivesFamily(AccessMode mode, IcdFamily family) {
  const int n = Number(mode);
  switch (family) {
    case IcdFamily::Pic16:
      return n <= 31;
    case IcdFamily::Pic18:
      return n >= 32 && n <= 59;
    case IcdFamily::Dspic:
      return n >= 64 && n <= 67;
  }
  return false;
}

TEST(IcdAlgorithmTable, RowNIsCodeNAndEveryCodeSendsAModeOfItsAlgorithmsFamily) {
  const std::span<const IcdAlgorithmAccess> table = IcdAlgorithmTable();
  ASSERT_EQ(table.size(), size_t{kIcdAlgorithmCount});
  for (size_t n = 0; n < table.size(); ++n) {
    EXPECT_EQ(static_cast<size_t>(table[n].code), n);
    EXPECT_EQ(AccessModeFor(table[n].code), table[n].mode) << n;
  }
  std::map<int, std::set<int>> algorithmsOfMode;
  for (const ChipAlgorithmTraits& row : ChipAlgorithmTable()) {
    const AccessMode programOnly = AccessModeFor(row.code);
    EXPECT_TRUE(ModeDrivesFamily(programOnly, row.family)) << int(row.algorithm);
    algorithmsOfMode[Number(programOnly)].insert(int(row.algorithm));
    if (row.eraseThenProgramCode) {
      const AccessMode erasing = AccessModeFor(*row.eraseThenProgramCode);
      EXPECT_TRUE(ModeDrivesFamily(erasing, row.family)) << int(row.algorithm);
      EXPECT_NE(erasing, programOnly) << int(row.algorithm);
      algorithmsOfMode[Number(erasing)].insert(int(row.algorithm));
    }
  }
  // Only algorithms 29 and 43 share a mode: the firmware programs those parts alike, while the
  // driver refuses erase-then-program for 43.
  for (const auto& [mode, algorithms] : algorithmsOfMode) {
    if (algorithms.size() > 1) {
      EXPECT_EQ(algorithms, (std::set<int>{29, 43})) << "mode " << mode;
    }
  }
}

TEST(IcdAlgorithmTable, ACodeOutsideTheTableRaisesTheInternalError) {
  for (int code : {int(kIcdAlgorithmCount), 100, 255}) {
    try {
      AccessModeFor(static_cast<IcdAlgorithm>(code));
      ADD_FAILURE() << code;
    } catch (const EICDException& error) {
      EXPECT_EQ(error.Message(), "Internal error with programming algorithm.");
    }
  }
}

// The log names every mode the driver sends, except those of the chip algorithms 41, 42, 44 and
// 45, which came after the log's table.
TEST(IcdAlgorithmTable, TheLogNamesTheModesSentButThoseOfTheLaterAlgorithms) {
  const std::set<AccessMode> unnamed = {
      AccessMode::Pic18Alg42ProgramErase,  AccessMode::Pic18Alg42ProgramOnly,
      AccessMode::Pic18FxxK22ProgramErase, AccessMode::Pic18FxxK22ProgramOnly,
      AccessMode::Pic18Alg45ProgramErase,  AccessMode::Pic18Alg45ProgramOnly,
      AccessMode::Dspic41ProgramOnly};
  for (const IcdAlgorithmAccess& row : IcdAlgorithmTable()) {
    const bool named = AccessModeLogName(row.mode) != nullptr;
    EXPECT_EQ(named, !unnamed.contains(row.mode)) << "mode " << Number(row.mode);
  }
  EXPECT_STREQ(AccessModeLogName(AccessMode::Pic16ProgramOnly), "PIC16 program only");
  EXPECT_STREQ(AccessModeLogName(AccessMode::Pic18FxxJxxProgramOnly), "PIC18FxxJxx program only");
  EXPECT_EQ(AccessModeLogName(static_cast<AccessMode>(60)), nullptr);
}

}  // namespace
}  // namespace tethra
