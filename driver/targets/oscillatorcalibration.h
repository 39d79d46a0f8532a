// The search for the oscillator calibration value of the PIC10/12/16 parts with a calibrated
// internal oscillator: the calibration register is moved by halves until the target clock, as the
// ICD measures it, is 4 MHz, and the value found becomes a RETLW of it for the last program word.
#pragma once

#include <cstdint>

#include "driver/targets/debugcapable.h"

namespace tethra {

inline constexpr double kCalibratedMHz = 4.0;

// The halted target's calibration register is left at the value found; word is the RETLW that
// carries it (also kept as the target's CalibrationWord) and frequency the clock measured last.
// Raises when the part has no calibration register, and when every value leaves the clock off
// 4 MHz by more than the register can correct (nothing is then worth writing).
void CalibratePic16Oscillator(TDebugCapable& target, TIcdLink& link, uint16_t& word,
                              double& frequency);

}  // namespace tethra
