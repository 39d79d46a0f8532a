// The ICD algorithm codes: the number the driver hands to the set-target-ROM-access command to
// choose how the ICD programs and reads a target. The command turns a code into the firmware's
// access mode (driver/link/accessmode.h); the chip algorithms (common/chipalgorithm.h) name the
// code of each of their programming modes. A code is named after the chip algorithm it serves;
// "EraseThenProgram" marks the variant that erases each row before programming it.
#pragma once

#include <cstdint>

namespace tethra {

enum class IcdAlgorithm : uint8_t {
  Pic16 = 0,
  Pic16EraseThenProgram = 1,
  Pic16A = 2,
  Pic16AEraseThenProgram = 3,
  Pic16F7x = 4,
  Pic16F62x = 5,
  Pic16F62xEraseThenProgram = 6,
  Pic18Fxx2xx8 = 7,
  Pic18Fxx20 = 8,
  Pic18F0xx = 9,
  Pic12Fxxx = 10,
  Pic1216Fxxx = 11,
  Pic16F81x = 12,
  Pic16F81xEraseThenProgram = 13,
  Pic18Fxx2xx8EraseThenProgram = 14,
  Pic18Fxx20EraseThenProgram = 15,
  Pic18F0xxEraseThenProgram = 16,
  Pic16F83_84 = 17,
  Pic16F84A = 18,
  Pic16F84AEraseThenProgram = 19,
  Pic16F62xA = 20,
  Mcp250xx = 21,
  Pic18x5x5 = 22,
  Pic18x5x5EraseThenProgram = 23,
  Pic18x6xx = 24,
  Pic18x6xxEraseThenProgram = 25,
  Pic18F2_4xx8_64 = 26,
  Pic18F2_4xx8_64EraseThenProgram = 27,
  Pic18F2_4xx32_64 = 28,
  Pic18F2_4xx32_64EraseThenProgram = 29,
  Pic18F2_4xx64_64 = 30,
  Pic18F2_4xx64_64EraseThenProgram = 31,
  Pic1216Cxxx = 32,
  Pic16C50x = 33,
  Dspic30F = 34,
  Pic24F = 35,
  Dspic33F_Pic24H = 36,
  Pic16C66x = 37,
  Pic18Cxx2xx8 = 38,
  Pic18CX01 = 39,
  Pic10F200_4 = 40,
  Pic10F202_6 = 41,
  Pic16F54 = 42,
  Pic16F57_9 = 43,
  Pic16F913_4 = 44,
  Pic16F913_4EraseThenProgram = 45,
  Pic16F916_7 = 46,
  Pic16F916_7EraseThenProgram = 47,
  Pic16F716 = 48,
  Pic18FX4X0 = 49,
  Pic12F508 = 50,
  Pic12F509 = 51,
  Pic18FxxJxx = 52,
  Pic12F609 = 53,
  Pic12F616 = 54,
  Dspic41 = 55,
  Pic16F916_7ProgramOnly = 56,
  Pic18Alg42 = 57,
  Pic18Alg42EraseThenProgram = 58,
  Pic18FxxK22 = 59,
  Pic18FxxK22EraseThenProgram = 60,
  Pic18Alg45 = 61,
  Pic18Alg45EraseThenProgram = 62,
};

// One past the highest code the ICD knows.
inline constexpr uint8_t kIcdAlgorithmCount = 63;

}  // namespace tethra
