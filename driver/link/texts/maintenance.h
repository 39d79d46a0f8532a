// The texts of the maintenance functions: raw link-level commands, the launch of the control
// program, and the program-memory dump. Part of the driver's texts (driver/link/texts.h).
#pragma once

namespace tethra::texts {

// ---- Raw link-level commands ------------------------------------------------------------------
inline constexpr const char* kCannotResetPortNotOpened = "Cannot reset: the port was not opened";
// A packet command without its command byte.
inline constexpr const char* kInternalError = "Internal error";
// Followed by the option line ("TimeOut=abc"): its value is not a whole number.
inline constexpr const char* kInvalidOptionValue = "Invalid number in the option ";

// ---- Launching the control program -----------------------------------------------------------
inline constexpr const char* kControlProgramFile = "probectl";
// "Could not run " + program path + ": " + the launcher's reason.
inline constexpr const char* kCouldNotRun = "Could not run ";
inline constexpr const char* kCouldNotStartProgram = "Could not start the program";
inline constexpr const char* kErrorReopeningPort = "Error reopening the port: ";
// The control program's settings, where it leaves the connection the user chose.
inline constexpr const char* kControlProgramSettings = "rook.ini";

// ---- The program-memory dump -----------------------------------------------------------------
inline constexpr const char* kRowReadFailed = "******* Read Failed";

}  // namespace tethra::texts
