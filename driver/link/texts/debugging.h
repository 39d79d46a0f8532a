// The texts of in-circuit debugging: the debug executive's download, the clock measurement, the
// breakpoints' log lines and the operations a family cannot do. Part of the driver's texts
// (driver/link/texts.h).
#pragma once

namespace tethra::texts {

inline constexpr const char* kNoDebugSupport = "The target chip does not support debugging";
inline constexpr const char* kDebuggerImageName = "Debugger";
inline constexpr const char* kDownloadingDebugger = "Downloading Debugger";
inline constexpr const char* kCannotCalibrateDevice =
    "Cannot calibrate target, the device does not support this functionality.";
inline constexpr const char* kInvalidClockValue =
    "Invalid clock value from the debugger. Debugger may not be properly communicating to the "
    "target. Check to make sure that the target is connected properly to the icd jack and the "
    "clock is running and match the clock fuse.";
// The 16-bit family's executive has no data breakpoints.
inline constexpr const char* kNoDataBreakpoints =
    "The target chip does not support data breakpoints";
inline constexpr const char* kInternalErrorCapital = "Internal Error";
// "Data memory address(es) <first>[-<last>] lie(s) outside the chip's data memory <from>-<to>".
inline constexpr const char* kDataAddressOutside = "Data memory address ";
inline constexpr const char* kDataAddressesOutside = "Data memory addresses ";
inline constexpr const char* kLiesOutsideDataMemory = " lies outside the chip's data memory ";
inline constexpr const char* kLieOutsideDataMemory = " lie outside the chip's data memory ";
// A run the executive refused: the target is not halted in the debugger.
inline constexpr const char* kRunRefusedNotHalted =
    "The target is not halted in the debugger, so it cannot be run: reset it into the debugger "
    "first";
// "<verb> breakpoint at <address> on <attempt> attempt" in the communication log.
inline constexpr const char* kAddedBreakpointAt = "added breakpoint at ";
inline constexpr const char* kRemovedBreakpointAt = "removed breakpoint at ";
inline constexpr const char* kBreakpointOn = " on ";
inline constexpr const char* kBreakpointAttempt = " attempt";

}  // namespace tethra::texts
