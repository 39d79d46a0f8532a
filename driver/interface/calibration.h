// The oscillator-calibration worker: detection, then the calibration, which needs the debugging
// layer; without it the target is refused.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

bool CalibrateTarget(DriverSession& session, uint16_t* opcode, double* clock, bool icdChip,
                     const MsgRef& msg);

}  // namespace tethra
