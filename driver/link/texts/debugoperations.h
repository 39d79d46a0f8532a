// The texts of the debugging exports and the oscillator calibration: what a host reads when a
// run, a step, a breakpoint or a memory access of a debugged target fails. Part of the driver's
// texts (driver/link/texts.h).
#pragma once

namespace tethra::texts {

inline constexpr const char* kCommunicationFailed = "Communication failed ";
inline constexpr const char* kNoDebugSupportContact =
    "There is no support for debugging the current target chip. Contact VYX to add this support";
inline constexpr const char* kNoTargetShort = "Could not detect target";

inline constexpr const char* kEnterDebugFailed = "Could not enter debug mode: ";
inline constexpr const char* kStartTargetFailed = "Could not start target: ";
// The three hints after a failed reset into the debugger, joined without further blanks.
inline constexpr const char* kStartTargetHints =
    " Check the target oscillator and MCLR."
    "Make sure the target clock match the clock fuse and that the target is oscillating."
    "Use View | Valid fuses to find the correct clock fuse.";
inline constexpr const char* kRunFailed = "Could not run the target: ";
inline constexpr const char* kStepFailed = "Could not single step the target: ";
inline constexpr const char* kStopFailed = "Could not stop target: ";

inline constexpr const char* kBreakpointsLimit = "The target chip does not support more than ";
inline constexpr const char* kBreakpointsLimitEnd = " breakpoints";
inline constexpr const char* kAddBreakpointFailed = "Could not add breakpoint address: ";
inline constexpr const char* kCouldNotModifyMemory = ", could not modify memory";
inline constexpr const char* kAlreadySet = " it is already set";
// After kAddBreakpointFailed and the address: a breakpoint only goes on an instruction.
inline constexpr const char* kBreakOutsideProgramMemory =
    " lies outside the program memory of the target chip";
inline constexpr const char* kRemoveBreakpointFailed = "Could not remove breakpoint address: ";
inline constexpr const char* kRemoveUnsetBreakpoint = "Could not remove, breakpoint address: ";
inline constexpr const char* kWasNotSet = " was not set";
inline constexpr const char* kRemoveRamBreakpointFailed =
    "Could not remove ram breakpoint address: ";

inline constexpr const char* kReadRamFailed = "Could not read from target's RAM: ";
inline constexpr const char* kWriteRamFailed = "Could not write to target's RAM: ";
inline constexpr const char* kValidRamFailed = "Could not get valid RAM: ";
inline constexpr const char* kDebugReadRomFailed = "Could not read target's ROM: ";
inline constexpr const char* kDebugWriteRomFailed = "Could not write to target's ROM: ";
inline constexpr const char* kDebugReadEepromFailed = "Could not read target's EEPROM: ";
inline constexpr const char* kDebugWriteEepromFailed = "Could not write to target's EEPROM: ";
inline constexpr const char* kReadStackFailed = "Could not read target stack: ";
inline constexpr const char* kNoClockWithoutDebugging =
    "Cannot calculate the clock speed for a target that does not support debugging";

inline constexpr const char* kCannotCalibrate =
    "Cannot calibrate target that does not support debugging";
inline constexpr const char* kInvalidCalibrationFile =
    "Invalid file format. This format is not supported.";
inline constexpr const char* kCalibrationVerifyErrors =
    "There were verification errors when downloading the calibration program.";
inline constexpr const char* kCalibrationNotWritten = "Calibration value was not written correctly";
// The oscillator ran too fast or too slow at every calibration value: nothing is written.
inline constexpr const char* kCalibrationOutOfReach =
    "Cannot calibrate target, the oscillator cannot be brought to 4 MHz with its calibration "
    "register";
// The calibration programs of the util folder, by the parts they serve.
inline constexpr const char* kPic12CalibrationProgram = "vyxdbgpic12f629_675-calib.hex";
inline constexpr const char* kPic16CalibrationProgram = "vyxdbgpic16f630_676-calib.hex";

}  // namespace tethra::texts
