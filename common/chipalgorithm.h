// The chip algorithms: the programming algorithm number of a chip record (byte 134) and, in one
// table, what each number means to the system: which of the ICD's families programs it, the ICD
// algorithm code of each programming mode, and the quirks that the programming flows and the
// chip database compiler follow for it. Numbers without a row (and 0) are algorithms the ICD
// cannot program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/chipfamily.h"
#include "common/icdalgorithm.h"

namespace tethra {

enum class ChipAlgorithm : uint8_t {
  None = 0,
  Pic16 = 1,
  Pic16A = 2,
  Pic18Fxx2xx8 = 3,
  Pic18Fxx20 = 4,
  Pic18F0xx = 5,
  Pic16F7x = 6,
  Pic12Fxxx = 7,
  Pic16F62x = 8,
  Pic16F81x = 9,
  Pic16F83_84 = 10,
  Pic16F84A = 11,
  Pic16F62xA = 12,
  Mcp250xx = 13,
  Pic18x5x5 = 14,
  Pic18x6xx = 15,
  Pic1216Fxxx = 16,
  Pic18F2_4xx8_64 = 17,
  Pic1216Cxxx = 18,
  Pic16C50x = 19,
  Dspic30F = 20,
  Pic16C66x = 21,
  Pic18Cxx2xx8 = 22,
  Pic18CX01 = 23,
  Pic10F200_4 = 24,
  Pic10F202_6 = 25,
  Pic16F54 = 26,
  Pic16F57_9 = 27,
  Pic16F913_4 = 28,
  Pic16F916_7 = 29,
  Pic18F2_4xx32_64 = 30,
  Pic18F2_4xx64_64 = 31,
  Pic16F716 = 32,
  Pic18FX4X0 = 33,
  Pic12F508 = 34,
  Pic12F509 = 35,
  Pic18FxxJxx = 36,
  Pic12F609 = 37,
  Pic12F616 = 38,
  Pic24F = 39,
  Dspic33F_Pic24H = 40,
  Dspic41 = 41,     // named by its number: no chip definition uses it yet
  Pic18Alg42 = 42,  // likewise
  Pic16F916_7ProgramOnly = 43,
  Pic18FxxK22 = 44,
  Pic18Alg45 = 45,  // likewise
};

struct ChipAlgorithmTraits {
  ChipAlgorithm algorithm = ChipAlgorithm::None;
  // The ICD's family whose family object drives the algorithm; the chip database refuses the
  // algorithm for chips of other families.
  IcdFamily family = IcdFamily::Pic16;
  // The ICD algorithm code in program-only mode, and the one in erase-then-program mode where
  // the algorithm has that variant.
  IcdAlgorithm code = IcdAlgorithm::Pic16;
  std::optional<IcdAlgorithm> eraseThenProgramCode;
  // The algorithm always erases before it programs: erase-then-program needs no low-voltage
  // flag on the chip, and program-only is refused.
  bool alwaysErases = false;
  // Erase-then-program is refused even where the chip has the low-voltage flag.
  bool refusesEraseThenProgram = false;
  // Erase-then-program needs the chip erased first, so the erase mode "never" is refused.
  bool eraseThenProgramNeedsErase = false;
  // The configuration is written a second time before it is verified.
  bool writesConfigTwice = false;
  // The configuration word is programmed under the program-only code even in
  // erase-then-program mode.
  bool configUnderProgramOnlyCode = false;
  // The MCP250XX devices: a chip whose family code none of the ICD's families counts is still
  // driven by the PIC16 family object.
  bool drivesUncountedFamilies = false;
  // Eight configuration words on a 16-bit part whose name does not tell.
  bool eightConfigWords = false;
};

// Every row of the table, in algorithm number order.
std::span<const ChipAlgorithmTraits> ChipAlgorithmTable();

// The row of an algorithm; none for 0 and for numbers the ICD cannot program.
const ChipAlgorithmTraits* FindChipAlgorithm(ChipAlgorithm algorithm);

// The row of an algorithm, or for numbers without one a row without quirks, whose codes are not
// to be sent (FindChipAlgorithm tells whether there are codes).
const ChipAlgorithmTraits& TraitsOf(ChipAlgorithm algorithm);

// Whether a chip of this family code may use the algorithm: a family object of the library turns
// it into an ICD algorithm code. Algorithm 0 (not programmable) fits every family.
bool AlgorithmFitsFamily(ChipAlgorithm algorithm, uint8_t familyCode);

}  // namespace tethra
