// The firmware's target access modes: the byte the set-target-ROM-access command sends, which
// selects the target family and the programming algorithm the ICD then runs. The driver chooses
// an ICD algorithm code (common/icdalgorithm.h); the table in accessmode.cpp turns it into the
// mode sent. The communication log names the modes by the same enumerators (lognames.cpp).
#pragma once

#include <cstdint>
#include <span>

#include "common/icdalgorithm.h"

namespace tethra {

// Named as the log names them; the modes the log leaves without a name are named after the chip
// algorithm that uses them.
enum class AccessMode : uint8_t {
  Pic1216cxxxProgramOnly = 0,
  Pic16c50xProgramOnly = 1,
  Pic16c66xProgramOnly = 2,
  Pic10F200_4ProgramOnly = 3,
  Pic16F81xEraseProgram = 4,
  Pic16F54ProgramOnly = 5,
  Pic16F57_9ProgramOnly = 6,
  Pic16F202_6ProgramOnly = 7,
  Pic16F913_4ProgramOnly = 8,
  Pic16F916_7ProgramOnly = 9,
  Pic16F716ProgramOnly = 10,
  Pic12F508ProgramOnly = 11,
  Pic12F509ProgramOnly = 12,
  Pic12F609ProgramOnly = 13,
  Pic12F616ProgramOnly = 14,
  Pic16F913_4ProgramErase = 15,
  Pic16ProgramErase = 16,
  Pic16ProgramOnly = 17,
  Pic16AProgramErase = 18,
  Pic16AProgramOnly = 19,
  Pic16F7XProgramOnly = 20,
  Pic16F62xProgramErase = 21,
  Pic16F62xProgramOnly = 22,
  Pic12FxxxProgramOnly = 23,
  Pic16F83_84ProgramErase = 24,
  Pic16F84AProgramErase = 25,
  Pic16F84AProgramOnly = 26,
  Pic16F81xProgramOnly = 27,
  Pic16F62xAProgramOnly = 28,
  Pic1216FxxxProgramOnly = 29,
  Pic16F916_7ProgramErase = 30,
  McpProgramOnly = 31,
  Pic185xx5ProgramOnly = 32,
  Pic18x680ProgramOnly = 33,
  Pic18F2_4xx8_64ProgramOnly = 34,
  Pic18CX01ProgramOnly = 35,
  Pic18Cxx2xx8ProgramOnly = 36,
  Pic18F2_4xx32_64ProgramOnly = 37,
  Pic18F2_4xx64_64ProgramOnly = 38,
  Pic18FX4X0ProgramOnly = 39,
  Pic18Fxx2xx8ProgramOnly = 40,
  Pic18Fxx20ProgramOnly = 41,
  Pic18F0xxProgramOnly = 42,
  Pic18Fxx2xx8ProgramErase = 43,
  Pic18Fxx20ProgramErase = 44,
  Pic18F0xxProgramErase = 45,
  Pic18x5x5ProgramErase = 46,
  Pic18x6xxProgramErase = 47,
  Pic18F2_4xx8_64ProgramErase = 48,
  Pic18F2_4xx32_64ProgramErase = 49,
  Pic18F2_4xx64_64ProgramErase = 50,
  Pic18F2_4xx16_64ProgramOnly = 51,
  Pic18FxxJxxProgramOnly = 52,
  Pic18F2_4xx16_64ProgramErase = 53,
  Pic18Alg42ProgramErase = 54,
  Pic18Alg42ProgramOnly = 55,
  Pic18FxxK22ProgramErase = 56,
  Pic18FxxK22ProgramOnly = 57,
  Pic18Alg45ProgramErase = 58,
  Pic18Alg45ProgramOnly = 59,
  DspicProgramOnly = 64,
  Pic24FProgramOnly = 65,
  Dspic33F_Pic24HProgramOnly = 66,
  Dspic41ProgramOnly = 67,
};

struct IcdAlgorithmAccess {
  IcdAlgorithm code;
  AccessMode mode;
};

// Every ICD algorithm code with the access mode it sends, in code order.
std::span<const IcdAlgorithmAccess> IcdAlgorithmTable();

// The access mode an ICD algorithm code sends; raises EICDException "Internal error with
// programming algorithm." for a code outside the table.
AccessMode AccessModeFor(IcdAlgorithm code);

}  // namespace tethra
