// The oscillator calibration of the four parts whose last program word holds the factory
// calibration value (PIC12F629/675, PIC16F630/676): the calibration program of the util folder
// (or, for the debug variant of the part on an ICD header, the debug executive) runs on the
// target while the ICD searches the calibration register's value for 4 MHz; the value found is
// written into the last program word as a RETLW and read back.
#pragma once

#include <cstdint>
#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

// The calibration program's file name for the chip, or empty for a chip without one.
std::string CalibrationProgramName(const std::string& chipName);

bool CalibrateTarget(DriverSession& session, uint16_t* opcode, double* clock, bool icdChip,
                     const MsgRef& msg);

}  // namespace tethra
