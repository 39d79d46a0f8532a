#include "driver/interface/calibration.h"

#include "driver/interface/programmingflow.h"
#include "driver/link/icdexceptions.h"

namespace tethra {

namespace {

constexpr const char* kCalibrationNoTarget = "Could not detect target";
constexpr const char* kCalibrationNeedsDebugging =
    "Cannot calibrate target that does not support debugging";
constexpr const char* kCalibrationUnavailable =
    "Cannot calibrate target: the oscillator measurement needs the debugging support, which this "
    "library does not have yet";

}  // namespace

bool CalibrateTarget(DriverSession& session, [[maybe_unused]] uint16_t* opcode,
                     [[maybe_unused]] double* clock, [[maybe_unused]] bool icdChip,
                     const MsgRef& msg) {
  // The opcode and the clock come from the calibration measurement, which runs in the debugging
  // layer; icdChip chooses between the chip's calibration program and the ICD's own routine,
  // both of which run there too.
  const ProgrammingFlow flow{.notDetected = FixedText(kCalibrationNoTarget)};
  return RunGuarded(session, GuardedOperation{.name = "DBG_CALIBRATE_TARGET"}, msg, [&] {
    return RunProgrammingFlow(session, flow, msg, [&](TFPIC& target) -> bool {
      if (!target.HasDebuggingLayer())
        throw EICDException(kCalibrationNeedsDebugging);
      // A family with the debugging layer would go on with the calibration program and the
      // measurement; no family of this library has that layer yet, so nothing may claim success.
      throw EICDException(kCalibrationUnavailable);
    });
  });
}

}  // namespace tethra
