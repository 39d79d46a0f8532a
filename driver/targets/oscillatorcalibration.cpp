#include "driver/targets/oscillatorcalibration.h"

#include <cmath>

#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"

namespace tethra {

namespace {

constexpr int kHighestValue = 0xFC;  // bits 1-0 are not calibration bits
constexpr uint16_t kRetlw = 0x3400;
// A clock still this far off 4 MHz at an end of the register's range is out of its reach.
constexpr double kOutOfReachFraction = 0.01;

// The calibration register sits outside the debugger's alias map (the parts without on-chip
// debugging have none), so it is read where it is.
uint8_t ReadRegister(TIcdLink& link, uint16_t address) {
  const memdata read = DebugReadRAM8(link, address, 1);
  if (read.Data.empty())
    throw EICDException(texts::kInternalErrorCapital);
  return uint8_t(read.Data[0]);
}

bool OutOfReach(int value, double mhz) {
  const bool atEnd =
      (value <= 0 && mhz > kCalibratedMHz) || (value >= kHighestValue && mhz < kCalibratedMHz);
  return atEnd && std::fabs(mhz - kCalibratedMHz) > kCalibratedMHz * kOutOfReachFraction;
}

}  // namespace

void CalibratePic16Oscillator(TDebugCapable& target, TIcdLink& link, uint16_t& word,
                              double& frequency) {
  const TChipRecord& record = target.GetChipRecord();
  if (!record.HasCalibrationWord())
    throw EICDException(texts::kCannotCalibrateDevice);
  const uint16_t reg = record.CalibrationRegister();
  double mhz = target.MeasureClock();
  const int current = ReadRegister(link, reg);
  int low = mhz >= kCalibratedMHz ? 0 : current;
  int high = mhz >= kCalibratedMHz ? current : kHighestValue;
  int mid = current;
  while (low <= high) {
    mid = (low + high) / 2;
    target.WriteDataMemory(memdata{reg, std::string(1, char(mid)), 0});
    mhz = target.MeasureClock();
    if (mhz == kCalibratedMHz)
      break;
    if (mhz > kCalibratedMHz)
      high = mid - 1;
    else
      low = mid + 1;
    if (high < 0 || low > 0xFF)
      break;
  }
  if (OutOfReach(mid, mhz))
    throw EICDException(texts::kCalibrationOutOfReach);
  word = uint16_t((mid & kHighestValue) | kRetlw);
  target.CalibrationWord = word;
  frequency = mhz;
}

}  // namespace tethra
