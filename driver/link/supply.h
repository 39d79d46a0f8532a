// The target supply as the target operations prepare it: the target's VDD measured by the ICD,
// the ICD's hardware revision, and the choice between 3-volt and 5-volt programming.
#pragma once

#include <cstdint>

#include "driver/link/icdlink.h"

namespace tethra {

// Volts per count of the ICD's analog input 0, which reads the target's VDD.
inline constexpr double kVddVoltsPerCount = 0.026195;
// Revisions up to this one can program at 3 volts.
inline constexpr uint8_t kLastThreeVoltRevision = 31;
inline constexpr double kThreeVoltLimit = 4.0;

double MeasureTargetVdd(TIcdLink& link);
// The revision from the bootloader's greeting when one was seen, else from the ICD's data EEPROM.
uint8_t IcdRevision(TIcdLink& link);
void SelectProgrammingSupply(TIcdLink& link, uint8_t revision, bool checkVdd);

}  // namespace tethra
