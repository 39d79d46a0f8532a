// The PIC16 family object's choice of ICD algorithm code: a chip algorithm's erase-then-program
// variant in every mode but program-only, its one code where it has no variant, and nothing for
// algorithms of other families.
#include <gtest/gtest.h>

#include <optional>

#include "driver/targets/fpic16.h"

namespace tethra {
namespace {

TEST(Pic16AlgorithmCode, VariantOutsideProgramOnlyOneCodeWithoutAndNothingForOtherFamilies) {
  using A = ChipAlgorithm;
  using I = IcdAlgorithm;
  const struct {
    ChipAlgorithm algorithm;
    uint8_t programMode;
    std::optional<IcdAlgorithm> code;
  } cases[] = {
      {A::Pic16, kProgramOnly, I::Pic16},
      {A::Pic16, kEraseThenProgram, I::Pic16EraseThenProgram},
      {A::Pic16, 2, I::Pic16EraseThenProgram},
      {A::Pic16F916_7, kEraseThenProgram, I::Pic16F916_7EraseThenProgram},
      {A::Pic12Fxxx, kProgramOnly, I::Pic12Fxxx},
      {A::Pic12Fxxx, kEraseThenProgram, I::Pic12Fxxx},
      {A::Pic16F83_84, kProgramOnly, I::Pic16F83_84},
      {A::Mcp250xx, kEraseThenProgram, I::Mcp250xx},
      {A::Pic16F916_7ProgramOnly, kEraseThenProgram, I::Pic16F916_7ProgramOnly},
      {A::None, kProgramOnly, std::nullopt},
      {A::Pic18Fxx2xx8, kProgramOnly, std::nullopt},
      {A::Dspic30F, kProgramOnly, std::nullopt},
      {static_cast<ChipAlgorithm>(46), kProgramOnly, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pic16AlgorithmCode(c.algorithm, c.programMode), c.code)
        << int(c.algorithm) << " mode " << int(c.programMode);
  }
}

}  // namespace
}  // namespace tethra
