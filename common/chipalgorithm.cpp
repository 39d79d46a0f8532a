#include "common/chipalgorithm.h"

#include <array>

namespace tethra {

namespace {

using A = ChipAlgorithm;
using I = IcdAlgorithm;
constexpr IcdFamily P16 = IcdFamily::Pic16;
constexpr IcdFamily P18 = IcdFamily::Pic18;
constexpr IcdFamily D16 = IcdFamily::Dspic;

constexpr std::array kChipAlgorithms = {
    ChipAlgorithmTraits{A::Pic16, P16, I::Pic16, I::Pic16EraseThenProgram},
    ChipAlgorithmTraits{.algorithm = A::Pic16A,
                        .family = P16,
                        .code = I::Pic16A,
                        .eraseThenProgramCode = I::Pic16AEraseThenProgram,
                        .configUnderProgramOnlyCode = true},
    ChipAlgorithmTraits{A::Pic18Fxx2xx8, P18, I::Pic18Fxx2xx8, I::Pic18Fxx2xx8EraseThenProgram},
    ChipAlgorithmTraits{A::Pic18Fxx20, P18, I::Pic18Fxx20, I::Pic18Fxx20EraseThenProgram},
    ChipAlgorithmTraits{A::Pic18F0xx, P18, I::Pic18F0xx, I::Pic18F0xxEraseThenProgram},
    ChipAlgorithmTraits{A::Pic16F7x, P16, I::Pic16F7x},
    ChipAlgorithmTraits{A::Pic12Fxxx, P16, I::Pic12Fxxx},
    ChipAlgorithmTraits{A::Pic16F62x, P16, I::Pic16F62x, I::Pic16F62xEraseThenProgram},
    ChipAlgorithmTraits{.algorithm = A::Pic16F81x,
                        .family = P16,
                        .code = I::Pic16F81x,
                        .eraseThenProgramCode = I::Pic16F81xEraseThenProgram,
                        .eraseThenProgramNeedsErase = true},
    ChipAlgorithmTraits{
        .algorithm = A::Pic16F83_84, .family = P16, .code = I::Pic16F83_84, .alwaysErases = true},
    ChipAlgorithmTraits{A::Pic16F84A, P16, I::Pic16F84A, I::Pic16F84AEraseThenProgram},
    ChipAlgorithmTraits{A::Pic16F62xA, P16, I::Pic16F62xA},
    ChipAlgorithmTraits{.algorithm = A::Mcp250xx,
                        .family = P16,
                        .code = I::Mcp250xx,
                        .drivesUncountedFamilies = true},
    ChipAlgorithmTraits{.algorithm = A::Pic18x5x5,
                        .family = P18,
                        .code = I::Pic18x5x5,
                        .eraseThenProgramCode = I::Pic18x5x5EraseThenProgram,
                        .writesConfigTwice = true},
    ChipAlgorithmTraits{.algorithm = A::Pic18x6xx,
                        .family = P18,
                        .code = I::Pic18x6xx,
                        .eraseThenProgramCode = I::Pic18x6xxEraseThenProgram,
                        .writesConfigTwice = true},
    ChipAlgorithmTraits{A::Pic1216Fxxx, P16, I::Pic1216Fxxx},
    ChipAlgorithmTraits{A::Pic18F2_4xx8_64, P18, I::Pic18F2_4xx8_64,
                        I::Pic18F2_4xx8_64EraseThenProgram},
    ChipAlgorithmTraits{A::Pic1216Cxxx, P16, I::Pic1216Cxxx},
    ChipAlgorithmTraits{A::Pic16C50x, P16, I::Pic16C50x},
    ChipAlgorithmTraits{A::Dspic30F, D16, I::Dspic30F},
    ChipAlgorithmTraits{A::Pic16C66x, P16, I::Pic16C66x},
    ChipAlgorithmTraits{A::Pic18Cxx2xx8, P18, I::Pic18Cxx2xx8},
    ChipAlgorithmTraits{A::Pic18CX01, P18, I::Pic18CX01},
    ChipAlgorithmTraits{A::Pic10F200_4, P16, I::Pic10F200_4},
    ChipAlgorithmTraits{A::Pic10F202_6, P16, I::Pic10F202_6},
    ChipAlgorithmTraits{A::Pic16F54, P16, I::Pic16F54},
    ChipAlgorithmTraits{A::Pic16F57_9, P16, I::Pic16F57_9},
    ChipAlgorithmTraits{.algorithm = A::Pic16F913_4,
                        .family = P16,
                        .code = I::Pic16F913_4,
                        .eraseThenProgramCode = I::Pic16F913_4EraseThenProgram,
                        .eraseThenProgramNeedsErase = true},
    ChipAlgorithmTraits{.algorithm = A::Pic16F916_7,
                        .family = P16,
                        .code = I::Pic16F916_7,
                        .eraseThenProgramCode = I::Pic16F916_7EraseThenProgram,
                        .eraseThenProgramNeedsErase = true},
    ChipAlgorithmTraits{A::Pic18F2_4xx32_64, P18, I::Pic18F2_4xx32_64,
                        I::Pic18F2_4xx32_64EraseThenProgram},
    ChipAlgorithmTraits{A::Pic18F2_4xx64_64, P18, I::Pic18F2_4xx64_64,
                        I::Pic18F2_4xx64_64EraseThenProgram},
    ChipAlgorithmTraits{A::Pic16F716, P16, I::Pic16F716},
    ChipAlgorithmTraits{A::Pic18FX4X0, P18, I::Pic18FX4X0},
    ChipAlgorithmTraits{A::Pic12F508, P16, I::Pic12F508},
    ChipAlgorithmTraits{A::Pic12F509, P16, I::Pic12F509},
    ChipAlgorithmTraits{A::Pic18FxxJxx, P18, I::Pic18FxxJxx},
    ChipAlgorithmTraits{A::Pic12F609, P16, I::Pic12F609},
    ChipAlgorithmTraits{A::Pic12F616, P16, I::Pic12F616},
    ChipAlgorithmTraits{A::Pic24F, D16, I::Pic24F},
    ChipAlgorithmTraits{A::Dspic33F_Pic24H, D16, I::Dspic33F_Pic24H},
    ChipAlgorithmTraits{
        .algorithm = A::Dspic41, .family = D16, .code = I::Dspic41, .eightConfigWords = true},
    ChipAlgorithmTraits{A::Pic18Alg42, P18, I::Pic18Alg42, I::Pic18Alg42EraseThenProgram},
    ChipAlgorithmTraits{.algorithm = A::Pic16F916_7ProgramOnly,
                        .family = P16,
                        .code = I::Pic16F916_7ProgramOnly,
                        .refusesEraseThenProgram = true},
    ChipAlgorithmTraits{A::Pic18FxxK22, P18, I::Pic18FxxK22, I::Pic18FxxK22EraseThenProgram},
    ChipAlgorithmTraits{A::Pic18Alg45, P18, I::Pic18Alg45, I::Pic18Alg45EraseThenProgram},
};

constexpr ChipAlgorithmTraits kNotProgrammable{};

}  // namespace

std::span<const ChipAlgorithmTraits> ChipAlgorithmTable() {
  return kChipAlgorithms;
}

const ChipAlgorithmTraits* FindChipAlgorithm(ChipAlgorithm algorithm) {
  for (const ChipAlgorithmTraits& row : kChipAlgorithms)
    if (row.algorithm == algorithm)
      return &row;
  return nullptr;
}

const ChipAlgorithmTraits& TraitsOf(ChipAlgorithm algorithm) {
  const ChipAlgorithmTraits* row = FindChipAlgorithm(algorithm);
  return row != nullptr ? *row : kNotProgrammable;
}

bool AlgorithmFitsFamily(ChipAlgorithm algorithm, uint8_t familyCode) {
  if (algorithm == ChipAlgorithm::None)
    return true;
  const ChipAlgorithmTraits* row = FindChipAlgorithm(algorithm);
  if (row == nullptr)
    return false;
  if (FamiliesOf(row->family).Contains(familyCode))
    return true;
  return row->drivesUncountedFamilies && !IcdFamilyOf(familyCode);
}

}  // namespace tethra
