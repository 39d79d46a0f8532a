// The target access modes the firmware knows (the byte of the "set target ROM access" command).
// Each mode selects a target family and the programming algorithm the unit then uses: whether a
// write erases the row before programming it, and whether the unit enters programming mode with
// high voltage on MCLR or with the low-voltage key sequence of the J-series parts.
#pragma once

#include <cstdint>
#include <optional>

namespace tethra::sim {

// Target families as the firmware counts them; the value is the family's bit in the answer to
// "get supported target family".
enum class TFamily : uint8_t {
  kPic16 = 1,  // PIC10/12/16, word addressed
  kPic18 = 2,  // PIC18, byte addressed
  kDspic = 4,  // dsPIC30/33 and PIC24, 24-bit instruction words two addresses apart
};

const char* FamilyName(TFamily family);

struct TAccessMode {
  uint8_t mode = 0;
  TFamily family = TFamily::kPic16;
  bool eraseBeforeWrite = false;  // the algorithm erases each row it programs
  bool keyEntry = false;          // enters programming mode without high voltage on MCLR
};

// The mode's entry in the firmware's table; none for a mode the firmware does not know.
std::optional<TAccessMode> FindAccessMode(uint8_t mode);

}  // namespace tethra::sim
