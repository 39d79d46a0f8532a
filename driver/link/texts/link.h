// The texts of the way to the ICD: the serial and USB ports, the packet link, the ICD's greeting
// and the failures of its commands (a command's text is put in front of the failure underneath).
// Part of the driver's texts (driver/link/texts.h).
#pragma once

namespace tethra::texts {

// ---- The COM port -----------------------------------------------------------------------------
inline constexpr const char* kCouldNotSetupComm = "Could not setup COMM device";
inline constexpr const char* kInvalidComPortNumber = "Invalid com port number: ";
inline constexpr const char* kComPortNotOpen = "The com port is not open";
inline constexpr const char* kNoDataOnComPort = "No data on COM port";
inline constexpr const char* kComBufferTooSmall = "The COM buffer is too small";
inline constexpr const char* kCouldNotOutputToComPort = "Could not output to COM port";
inline constexpr const char* kCouldNotOutputTo = "Could not output to ";
inline constexpr const char* kCouldNotPurgeBuffers = "Could not purge buffers";
inline constexpr const char* kComBaudRateFailed = "Could not change baud rate";
inline constexpr const char* kErrorChangingDtr = "Error changing DTR";
inline constexpr const char* kErrorChangingRts = "Error changing RTS";
inline constexpr const char* kCouldNotGetComPortState = "Could not get COM port state";

// ---- The USB port -----------------------------------------------------------------------------
inline constexpr const char* kD2XXNotLoaded = "Unable to load FT2dxx Drivers";
// A USB device that went away and could not be opened again.
inline constexpr const char* kConnectionLost = "Connection Lost";

// ---- The communication log: followed by the file's path and the system's reason ---------------
inline constexpr const char* kCannotCreateLog = "Cannot create the communication log";
inline constexpr const char* kCannotWriteLog = "Cannot write the communication log";
inline constexpr const char* kCannotCloseLog = "Cannot close the communication log";

// ---- The packet link --------------------------------------------------------------------------
// printf formats: the code received, then the one (or two) expected.
inline constexpr const char* kUnexpectedResponseFormat = "An unexpected response %.2X, Need %.2X";
inline constexpr const char* kUnexpectedResponseEitherFormat =
    "An unexpected response %.2X, Need %.2X or %.2X";
inline constexpr const char* kBadPacketChecksum = "Packet code 0.2 has a bad checksum";
// No acknowledgement of the firmware-version request, the first packet of every link check.
inline constexpr const char* kCheckIcdPower = "Check ICD power";
inline constexpr const char* kNoAckFormat = "Did not ack message %.2X";
inline constexpr const char* kNoIcdResponse = "No response from the ICD";
inline constexpr const char* kWrongModeOrCommand = "Unit in wrong mode or command not supported";
// Put between a no-response text and the bytes that did arrive.
inline constexpr const char* kDataInBuffer = " Data in buffer: ";
inline constexpr const char* kBadPacketLength = "Invalid packet length returned from the ICD";

// ---- The greeting ---------------------------------------------------------------------------
inline constexpr const char* kNeedsReloadText = "The VYX firmware needs reloading";
inline constexpr const char* kDeviceGreetingBad = "Bad response from the device.";
inline constexpr const char* kDeviceGreetingMissing = "No response from the device.";
inline constexpr const char* kIcdGreetingBad = "Bad response from the ICD.";
inline constexpr const char* kIcdGreetingMissing = "No response from the ICD.";
inline constexpr const char* kHawkGreetingBad = "Bad response from the Hawk.";
inline constexpr const char* kHawkGreetingMissing = "No response from the Hawk.";

// ---- The vendor command set ---------------------------------------------------------------------
inline constexpr const char* kReturnedAddressWrong =
    "The returned address was not the one requested";
inline constexpr const char* kCannotGetFirmwareVersion = "Cannot get firmware version: ";
inline constexpr const char* kInvalidBaudRate = "Invalid baud rate ";
inline constexpr const char* kChangeBaudRateFailed = "Could not change baud rate: ";
inline constexpr const char* kRs232TestFailed = "RS232 link test failed: ";
inline constexpr const char* kRs232Failed = "RS232 link failed: ";
inline constexpr const char* kRs232WrongLength =
    "The data recieved did not have the correct length";
inline constexpr const char* kRs232BadData = "The ICD reported that it recieved bad data";
inline constexpr const char* kRs232Mismatch = "The data recived did not match the data sent";
inline constexpr const char* kCannotSetSignals = "Cannot set signal states ";
inline constexpr const char* kCannotReportSignals = "Cannot report signal states: ";
inline constexpr const char* kCannotGetTargetFamily = "Cannot get the supported target family: ";
inline constexpr const char* kCannotStartReload = "Cannot start firmware reload: ";
inline constexpr const char* kCannotWriteIcdRom = "Cannot write to ICD ROM: ";
inline constexpr const char* kCannotFinishReload = "Cannot finish firmware reload: ";
inline constexpr const char* kCannotStartFirmware = "Cannot start firmware: ";
inline constexpr const char* kAlgorithmInternalError = "Internal error with programming algorithm.";
inline constexpr const char* kSetRomAccessFailed = "Could not set target ROM access: ";
inline constexpr const char* kWriteRomFailed = "Could not write to target ROM: ";
inline constexpr const char* kEraseTargetFailed = "Could not erase the target: ";
inline constexpr const char* kReadRomFailed = "Could not read target ROM: ";
inline constexpr const char* kWriteEepromFailed = "Could not write to target data EEPROM: ";
inline constexpr const char* kReadEepromFailed = "Could not read target data EEPROM: ";
inline constexpr const char* kResetNotHeld = "The ICD did not hold the reset";
inline constexpr const char* kResetNotReleased = "The ICD did not release the reset";
inline constexpr const char* kNotHaltedAfterReset = "The target was not halted after reset";
inline constexpr const char* kTargetNotReset = "The target was not reset";
inline constexpr const char* kTargetNotHalted = "The target was not halted";
inline constexpr const char* kTargetSpeedFailed = "Cannot determine the target speed: ";
inline constexpr const char* kToggleClkdataFailed = "Could not toggle clkdata: ";
inline constexpr const char* kSetPinoutFailed = "Could not set pinout: ";
inline constexpr const char* kDeactivateSocketFailed = "Could not deactivate socket: ";
inline constexpr const char* kSelectVppFailed = "Could not select VPP: ";
inline constexpr const char* kSetLedFailed = "Could not set led status: ";
inline constexpr const char* kReadVddFailed = "Could read  target vdd: ";
inline constexpr const char* kConfigurePinoutFailed = "Could not configure pinout: ";

// ---- The Microchip firmware's command set -------------------------------------------------------
inline constexpr const char* kMcInitFailed = "Could not initialize ICD: ";
inline constexpr const char* kMcFirmwareVersionFailed = "Could not get the firmware version: ";
inline constexpr const char* kMcBaudRateFailed = "Cannot change the baud rate of MC";
inline constexpr const char* kMcNoResponse = "No response";
inline constexpr const char* kMcStartTargetReload = "Cannot start target reload: ";
inline constexpr const char* kMcFinishTargetReload = "Cannot finish target reload: ";
inline constexpr const char* kMcWriteProgram = "Cannot write to target program memory: ";
inline constexpr const char* kMcStartDataWrite = "Could not start writting to target data memory: ";
inline constexpr const char* kMcFinishDataWrite =
    "Could not finish the write to target data memory: ";
inline constexpr const char* kMcWriteData = "Could not write target data: ";
inline constexpr const char* kMcStartIcdWrite = "Could not start writting to ICD memory: ";
inline constexpr const char* kMcFinishIcdWrite = "Could not finish writting to ICD memory: ";
inline constexpr const char* kMcWriteIcd = "Could not write to ICD memory: ";
// printf formats: the command that got no reply; the reply received, then the command.
inline constexpr const char* kMcNoReplyFormat = "The ICD did not respond to a MC command %.4X";
inline constexpr const char* kMcReplyMismatchFormat = "The response %.4X did not match %.4X";

}  // namespace tethra::texts
