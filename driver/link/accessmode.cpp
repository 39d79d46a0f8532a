#include "driver/link/accessmode.h"

#include <array>

#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"

namespace tethra {

namespace {

using I = IcdAlgorithm;
using M = AccessMode;

// Row n is code n. Two codes may send one mode: chip algorithms that the firmware programs alike
// but the driver treats apart.
constexpr std::array<IcdAlgorithmAccess, kIcdAlgorithmCount> kAccessModes = {{
    {I::Pic16, M::Pic16ProgramOnly},
    {I::Pic16EraseThenProgram, M::Pic16ProgramErase},
    {I::Pic16A, M::Pic16AProgramOnly},
    {I::Pic16AEraseThenProgram, M::Pic16AProgramErase},
    {I::Pic16F7x, M::Pic16F7XProgramOnly},
    {I::Pic16F62x, M::Pic16F62xProgramOnly},
    {I::Pic16F62xEraseThenProgram, M::Pic16F62xProgramErase},
    {I::Pic18Fxx2xx8, M::Pic18Fxx2xx8ProgramOnly},
    {I::Pic18Fxx20, M::Pic18Fxx20ProgramOnly},
    {I::Pic18F0xx, M::Pic18F0xxProgramOnly},
    {I::Pic12Fxxx, M::Pic12FxxxProgramOnly},
    {I::Pic1216Fxxx, M::Pic1216FxxxProgramOnly},
    {I::Pic16F81x, M::Pic16F81xProgramOnly},
    {I::Pic16F81xEraseThenProgram, M::Pic16F81xEraseProgram},
    {I::Pic18Fxx2xx8EraseThenProgram, M::Pic18Fxx2xx8ProgramErase},
    {I::Pic18Fxx20EraseThenProgram, M::Pic18Fxx20ProgramErase},
    {I::Pic18F0xxEraseThenProgram, M::Pic18F0xxProgramErase},
    {I::Pic16F83_84, M::Pic16F83_84ProgramErase},
    {I::Pic16F84A, M::Pic16F84AProgramOnly},
    {I::Pic16F84AEraseThenProgram, M::Pic16F84AProgramErase},
    {I::Pic16F62xA, M::Pic16F62xAProgramOnly},
    {I::Mcp250xx, M::McpProgramOnly},
    {I::Pic18x5x5, M::Pic185xx5ProgramOnly},
    {I::Pic18x5x5EraseThenProgram, M::Pic18x5x5ProgramErase},
    {I::Pic18x6xx, M::Pic18x680ProgramOnly},
    {I::Pic18x6xxEraseThenProgram, M::Pic18x6xxProgramErase},
    {I::Pic18F2_4xx8_64, M::Pic18F2_4xx8_64ProgramOnly},
    {I::Pic18F2_4xx8_64EraseThenProgram, M::Pic18F2_4xx8_64ProgramErase},
    {I::Pic18F2_4xx32_64, M::Pic18F2_4xx32_64ProgramOnly},
    {I::Pic18F2_4xx32_64EraseThenProgram, M::Pic18F2_4xx32_64ProgramErase},
    {I::Pic18F2_4xx64_64, M::Pic18F2_4xx64_64ProgramOnly},
    {I::Pic18F2_4xx64_64EraseThenProgram, M::Pic18F2_4xx64_64ProgramErase},
    {I::Pic1216Cxxx, M::Pic1216cxxxProgramOnly},
    {I::Pic16C50x, M::Pic16c50xProgramOnly},
    {I::Dspic30F, M::DspicProgramOnly},
    {I::Pic24F, M::Pic24FProgramOnly},
    {I::Dspic33F_Pic24H, M::Dspic33F_Pic24HProgramOnly},
    {I::Pic16C66x, M::Pic16c66xProgramOnly},
    {I::Pic18Cxx2xx8, M::Pic18Cxx2xx8ProgramOnly},
    {I::Pic18CX01, M::Pic18CX01ProgramOnly},
    {I::Pic10F200_4, M::Pic10F200_4ProgramOnly},
    {I::Pic10F202_6, M::Pic16F202_6ProgramOnly},
    {I::Pic16F54, M::Pic16F54ProgramOnly},
    {I::Pic16F57_9, M::Pic16F57_9ProgramOnly},
    {I::Pic16F913_4, M::Pic16F913_4ProgramOnly},
    {I::Pic16F913_4EraseThenProgram, M::Pic16F913_4ProgramErase},
    {I::Pic16F916_7, M::Pic16F916_7ProgramOnly},
    {I::Pic16F916_7EraseThenProgram, M::Pic16F916_7ProgramErase},
    {I::Pic16F716, M::Pic16F716ProgramOnly},
    {I::Pic18FX4X0, M::Pic18FX4X0ProgramOnly},
    {I::Pic12F508, M::Pic12F508ProgramOnly},
    {I::Pic12F509, M::Pic12F509ProgramOnly},
    {I::Pic18FxxJxx, M::Pic18FxxJxxProgramOnly},
    {I::Pic12F609, M::Pic12F609ProgramOnly},
    {I::Pic12F616, M::Pic12F616ProgramOnly},
    {I::Dspic41, M::Dspic41ProgramOnly},
    {I::Pic16F916_7ProgramOnly, M::Pic16F916_7ProgramOnly},
    {I::Pic18Alg42, M::Pic18Alg42ProgramOnly},
    {I::Pic18Alg42EraseThenProgram, M::Pic18Alg42ProgramErase},
    {I::Pic18FxxK22, M::Pic18FxxK22ProgramOnly},
    {I::Pic18FxxK22EraseThenProgram, M::Pic18FxxK22ProgramErase},
    {I::Pic18Alg45, M::Pic18Alg45ProgramOnly},
    {I::Pic18Alg45EraseThenProgram, M::Pic18Alg45ProgramErase},
}};

}  // namespace

std::span<const IcdAlgorithmAccess> IcdAlgorithmTable() {
  return kAccessModes;
}

AccessMode AccessModeFor(IcdAlgorithm code) {
  const size_t index = static_cast<size_t>(code);
  if (index >= kAccessModes.size())
    throw EICDException(texts::kAlgorithmInternalError);
  return kAccessModes[index].mode;
}

}  // namespace tethra
