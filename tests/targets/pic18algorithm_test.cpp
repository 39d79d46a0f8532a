// The PIC18 family object's choice of ICD algorithm code: the program-only code in mode 0, the
// erase-then-program code in mode 1 where the algorithm has one, and nothing for other modes, for
// algorithms without that variant and for algorithms of other families.
#include <gtest/gtest.h>

#include <optional>

#include "driver/targets/fpic18.h"

namespace tethra {
namespace {

TEST(Pic18AlgorithmCode, EachAlgorithmNumberGivesItsCodeForBothProgramModes) {
  // Algorithm number, then the code for program-only and for erase-then-program (-1: nothing).
  const struct {
    uint8_t algorithm;
    int programOnly;
    int eraseThenProgram;
  } table[] = {
      {3, 7, 14},   {4, 8, 15},   {5, 9, 16},   {14, 22, 23}, {15, 24, 25},
      {17, 26, 27}, {22, 38, -1}, {23, 39, -1}, {30, 28, 29}, {31, 30, 31},
      {33, 49, -1}, {36, 52, -1}, {42, 57, 58}, {44, 59, 60}, {45, 61, 62},
  };
  auto expected = [](int code) {
    return code < 0 ? std::nullopt : std::optional(static_cast<IcdAlgorithm>(code));
  };
  for (const auto& row : table) {
    const auto algorithm = static_cast<ChipAlgorithm>(row.algorithm);
    EXPECT_EQ(Pic18AlgorithmCode(algorithm, kProgramOnly), expected(row.programOnly))
        << int(row.algorithm);
    EXPECT_EQ(Pic18AlgorithmCode(algorithm, kEraseThenProgram), expected(row.eraseThenProgram))
        << int(row.algorithm);
    EXPECT_EQ(Pic18AlgorithmCode(algorithm, 2), std::nullopt) << int(row.algorithm);
  }
}

TEST(Pic18AlgorithmCode, NothingForAlgorithmsOfOtherFamilies) {
  for (const ChipAlgorithm algorithm : {ChipAlgorithm::None, ChipAlgorithm::Pic16,
                                        ChipAlgorithm::Dspic30F, static_cast<ChipAlgorithm>(46)}) {
    EXPECT_EQ(Pic18AlgorithmCode(algorithm, kProgramOnly), std::nullopt) << int(algorithm);
    EXPECT_EQ(Pic18AlgorithmCode(algorithm, kEraseThenProgram), std::nullopt) << int(algorithm);
  }
}

}  // namespace
}  // namespace tethra
