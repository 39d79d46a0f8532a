// The chip algorithm table: one row per programming algorithm number, with its ICD algorithm
// codes and the quirks the flows follow.
#include <gtest/gtest.h>

#include <map>

#include "common/chipalgorithm.h"

namespace tethra {
namespace {

int Number(ChipAlgorithm algorithm) {
  return static_cast<int>(algorithm);
}
int Number(IcdAlgorithm code) {
  return static_cast<int>(code);
}

TEST(ChipAlgorithmTable, RowsAreOrderedFoundByNumberAndHaveConsistentQuirks) {
  int previous = Number(ChipAlgorithm::None);
  for (const ChipAlgorithmTraits& row : ChipAlgorithmTable()) {
    const int number = Number(row.algorithm);
    EXPECT_GT(number, previous) << "rows in ascending order, each number once";
    previous = number;
    EXPECT_EQ(FindChipAlgorithm(row.algorithm), &row) << number;
    EXPECT_EQ(&TraitsOf(row.algorithm), &row) << number;
    const bool variant = row.eraseThenProgramCode.has_value();
    // A mode the algorithm lacks can have no rule about it.
    if (row.alwaysErases || row.refusesEraseThenProgram) {
      EXPECT_FALSE(variant) << number;
    }
    if (row.eraseThenProgramNeedsErase || row.configUnderProgramOnlyCode) {
      EXPECT_TRUE(variant) << number;
    }
    if (row.drivesUncountedFamilies) {
      EXPECT_EQ(row.family, IcdFamily::Pic16) << number << ": only the PIC16 object takes them";
    }
    if (row.eightConfigWords) {
      EXPECT_EQ(row.family, IcdFamily::Dspic) << number;
    }
    // The ICD numbers a PIC16 algorithm's erase-then-program variant right after its own code.
    if (row.family == IcdFamily::Pic16 && variant) {
      EXPECT_EQ(Number(*row.eraseThenProgramCode), Number(row.code) + 1) << number;
    }
  }
}

// The ICD's numbering of the codes, per family: algorithm number, program-only code, and the
// erase-then-program code (-1: none).
TEST(ChipAlgorithmTable, CodesFollowTheIcdsNumbering) {
  constexpr IcdFamily P16 = IcdFamily::Pic16, P18 = IcdFamily::Pic18, D16 = IcdFamily::Dspic;
  const struct {
    int algorithm;
    IcdFamily family;
    int code, eraseThenProgram;
  } cases[] = {
      {1, P16, 0, 1},    {2, P16, 2, 3},    {8, P16, 5, 6},    {9, P16, 12, 13},  {11, P16, 18, 19},
      {28, P16, 44, 45}, {29, P16, 46, 47}, {6, P16, 4, -1},   {7, P16, 10, -1},  {10, P16, 17, -1},
      {12, P16, 20, -1}, {13, P16, 21, -1}, {16, P16, 11, -1}, {18, P16, 32, -1}, {19, P16, 33, -1},
      {21, P16, 37, -1}, {24, P16, 40, -1}, {25, P16, 41, -1}, {26, P16, 42, -1}, {27, P16, 43, -1},
      {32, P16, 48, -1}, {34, P16, 50, -1}, {35, P16, 51, -1}, {37, P16, 53, -1}, {38, P16, 54, -1},
      {43, P16, 56, -1}, {3, P18, 7, 14},   {4, P18, 8, 15},   {5, P18, 9, 16},   {14, P18, 22, 23},
      {15, P18, 24, 25}, {17, P18, 26, 27}, {22, P18, 38, -1}, {23, P18, 39, -1}, {30, P18, 28, 29},
      {31, P18, 30, 31}, {33, P18, 49, -1}, {36, P18, 52, -1}, {42, P18, 57, 58}, {44, P18, 59, 60},
      {45, P18, 61, 62}, {20, D16, 34, -1}, {39, D16, 35, -1}, {40, D16, 36, -1}, {41, D16, 55, -1},
  };
  ASSERT_EQ(ChipAlgorithmTable().size(), std::size(cases));
  for (const auto& c : cases) {
    const ChipAlgorithmTraits* row = FindChipAlgorithm(static_cast<ChipAlgorithm>(c.algorithm));
    ASSERT_NE(row, nullptr) << c.algorithm;
    EXPECT_EQ(row->family, c.family) << c.algorithm;
    EXPECT_EQ(Number(row->code), c.code) << c.algorithm;
    EXPECT_EQ(row->eraseThenProgramCode ? Number(*row->eraseThenProgramCode) : -1,
              c.eraseThenProgram)
        << c.algorithm;
  }
}

TEST(ChipAlgorithmTable, EveryIcdAlgorithmCodeServesExactlyOneModeOfOneAlgorithm) {
  std::map<int, int> users;  // ICD code -> chip algorithm number
  auto use = [&](IcdAlgorithm code, ChipAlgorithm algorithm) {
    const auto [at, inserted] = users.emplace(Number(code), Number(algorithm));
    EXPECT_TRUE(inserted) << "code " << Number(code) << " of algorithms " << at->second << " and "
                          << Number(algorithm);
  };
  for (const ChipAlgorithmTraits& row : ChipAlgorithmTable()) {
    use(row.code, row.algorithm);
    if (row.eraseThenProgramCode)
      use(*row.eraseThenProgramCode, row.algorithm);
  }
  ASSERT_EQ(users.size(), size_t{kIcdAlgorithmCount});
  EXPECT_EQ(users.begin()->first, 0);
  EXPECT_EQ(users.rbegin()->first, kIcdAlgorithmCount - 1);
}

TEST(ChipAlgorithmTable, NumbersWithoutARowHaveNoQuirksAndFitOnlyWhenNotProgrammable) {
  for (int number = 0; number < 256; ++number) {
    const ChipAlgorithm algorithm = static_cast<ChipAlgorithm>(number);
    if (FindChipAlgorithm(algorithm) != nullptr)
      continue;
    const ChipAlgorithmTraits& traits = TraitsOf(algorithm);
    EXPECT_FALSE(traits.alwaysErases || traits.refusesEraseThenProgram ||
                 traits.eraseThenProgramNeedsErase || traits.writesConfigTwice ||
                 traits.configUnderProgramOnlyCode || traits.drivesUncountedFamilies ||
                 traits.eightConfigWords)
        << number;
    for (int family = 0; family < 256; ++family)
      EXPECT_EQ(AlgorithmFitsFamily(algorithm, uint8_t(family)), algorithm == ChipAlgorithm::None)
          << number << " in family " << family;
  }
}

// A chip may use an algorithm of the ICD family its family code belongs to; the MCP algorithm
// also serves the codes that no ICD family counts.
TEST(ChipAlgorithmTable, AnAlgorithmFitsTheFamilyCodesOfItsIcdFamily) {
  for (const ChipAlgorithmTraits& row : ChipAlgorithmTable()) {
    for (int family = 0; family < 256; ++family) {
      const std::optional<IcdFamily> owner = IcdFamilyOf(uint8_t(family));
      const bool expected = owner ? *owner == row.family : row.drivesUncountedFamilies;
      EXPECT_EQ(AlgorithmFitsFamily(row.algorithm, uint8_t(family)), expected)
          << Number(row.algorithm) << " in family " << family;
    }
  }
  EXPECT_TRUE(AlgorithmFitsFamily(ChipAlgorithm::Mcp250xx, 2));
  EXPECT_FALSE(AlgorithmFitsFamily(ChipAlgorithm::Mcp250xx, kFamilyPic18));
  EXPECT_FALSE(AlgorithmFitsFamily(ChipAlgorithm::Pic18Fxx2xx8, kFamily14Bit));
}

}  // namespace
}  // namespace tethra
