// The erase worker: the ICD's erase commands on the detected target, keeping the oscillator
// calibration word and, on the bandgap parts, the factory configuration bits.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/targets/fpic.h"

namespace tethra {

// eraseKind: kEraseProgramMemory, kEraseDataEeprom or kEraseEverything; other kinds erase nothing.
bool EraseChip(DriverSession& session, uint8_t eraseKind, const MsgRef& msg);

}  // namespace tethra
