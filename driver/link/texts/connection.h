// The texts of connecting to the ICD: what establishing communication reports, the labels of the
// ICD's firmware, the option lines of the connection settings and the communication test's report.
// Part of the driver's texts (driver/link/texts.h).
#pragma once

namespace tethra::texts {

// ---- Establishing communication -----------------------------------------------------------------
// The wording of each outcome differs between the builds and between the two establish calls.
inline constexpr const char* kReloadFirmwareDot =
    "The VYX firmware needs to be reloaded. Use the update F/W button the utility to update to the "
    "lateste firmware";
inline constexpr const char* kReloadFirmwareComma =
    "The VYX firmware needs to be reloaded,Use the update F/W button the utility to update to the "
    "lateste firmware";
inline constexpr const char* kReloadFirmwareCommaSpace =
    "The VYX firmware needs to be reloaded, Use the update F/W button the utility to update to the "
    "lateste firmware";
inline constexpr const char* kUsbNoResponseNewer =
    "No response from unit. Try reseting the ICD by a power recycle and retry the operation. If "
    "the operation fails after several attempts, the bootloader might be damaged. Contact VYX for "
    "reprogramming the unit";
inline constexpr const char* kUsbNoResponseOlder =
    "No response from unit. Try reseting the unit by a power recycle and retry the operation. If "
    "the operation fails after several attempts the bootloader might be damaged. Contact VYX for "
    "reprogramming the unit";
inline constexpr const char* kUsbBadResponseNewer =
    "Bad response from icd/hawk. Try reseting the unit by a power recycle and retry the operation. "
    "If the operation fails after several attempts, the bootloader might be damaged. Contact VYX "
    "for reprogramming the unit ";
inline constexpr const char* kUsbBadResponseOlder =
    "Bad response from icd/hawk. Try reseting the unit by a power recycle and retry the operation. "
    "If the operation fails after several attempts the bootloader might be damaged. Contact VYX "
    "for reprogramming the unit";
inline constexpr const char* kSerialBadResponseNewer =
    "Bad response from icd. Try reseting the icd by a power recycle and retry the operation. If "
    "the operation fails after several attempts the bootloader might be damaged. Contact VYX for "
    "reprogramming the unit ";
inline constexpr const char* kSerialBadResponseOlder =
    "Bad response from icd. Try reseting the unit by a power recycle and retry the operation. If "
    "the operation fails after several attempts the bootloader might be damaged. Contact VYX for "
    "reprogramming the unit ";
// Followed by the D2XX library's text for its last error.
inline constexpr const char* kUsbPortNotOpened = "Could not open the USB port. ";
inline constexpr const char* kComPortMissing = "COMM port does not exist";
inline constexpr const char* kComPortNotOpened = "Could not open COM port";
inline constexpr const char* kCannotDetectIcdType = "Cannot detect ICD type";
inline constexpr const char* kNoIcdResponseCheckPower =
    "No response from icd, check connection and power to icd";
inline constexpr const char* kIcdTestFailed = "ICD test failed: ";
// "Slot <n> cannot be selected: ...".
inline constexpr const char* kSlot = "Slot ";
inline constexpr const char* kNoSlotLoader = " cannot be selected: no slot loader is attached";

// ---- The ICD's firmware and the processor, as reported ------------------------------------------
// Put in front of the firmware's version.
inline constexpr const char* kVyxFirmwareLabel = "VYX ";
inline constexpr const char* kHawkFirmwareLabel = "VYX HAWK ";
inline constexpr const char* kFerryFirmwareLabel = "VYX FERRY ";
inline constexpr const char* kMcFirmwareLabel = "MC ";
// Firmware or processor not known; the second for a bootloader that waits for new firmware.
inline constexpr const char* kUnknown = "Unknown";
inline constexpr const char* kUnknownNew = "Unknownnew";

// ---- Option lines of the connection settings: "name;type;choices;value;description" -------------
inline constexpr const char* kFirmwareOption = "ICD F/W;SR;;";
inline constexpr const char* kFirmwareOptionHelp = ";The version of the firmware in the ICD unit";
inline constexpr const char* kProcessorOption = "Processor;SR;;";
inline constexpr const char* kProcessorOptionHelp = ";The target microcontroller part number";
inline constexpr const char* kBaudRateOption = "Baud Rate;I;;";
inline constexpr const char* kBaudRateOptionHelp =
    ";Speed for the serial communications from the PC to the ICD";
inline constexpr const char* kCpuFuseWarningOption =
    "CPU Fuse Warning;B;;True;Warns when the CCP2MX is set to Microprocessor mode";
inline constexpr const char* kLowVoltageWarningOption =
    "Low Voltage Warning;B;;True;Warns when the current settings are not compatible with 3V "
    "programming";
inline constexpr const char* kPortOption = "Port;L;";
inline constexpr const char* kUsbPortOptionHelp =
    ";PC USB communications device to be used for the ICD";
inline constexpr const char* kComPortOptionHelp =
    ";PC Serial communications port to be used for the ICD";
inline constexpr const char* kHaltPeripheralsOption = "Halt Peripherals;B;;";
inline constexpr const char* kHaltPeripheralsOptionHelp = ";Halt peripherals on reset";

// ---- The communication test's report: one "<test> result: ..." line per test --------------------
inline constexpr const char* kCommTestFailed = "COMM test failed: ";
// "Port number: <n> is not avalible".
inline constexpr const char* kPortNumber = "Port number: ";
inline constexpr const char* kPortNotAvailable = " is not avalible";
inline constexpr const char* kCouldNotOpenComPort = "Could not open com port: ";
inline constexpr const char* kInvalidResponseCode = "Response code was invalid. ";
inline constexpr const char* kNoAcknowledgment = "No Acknowledgment";
// The packet test of a slot loader, which answers through its own commands: its firmware version
// (from its greeting, or a reset now) was not there; it did not answer a firmware request.
inline constexpr const char* kLoaderFirmwareVersionInvalid =
    "Failed to return a valid firmware version";
inline constexpr const char* kLoaderFirmwareRequestInvalid =
    "Invalid response to firmware request.";
inline constexpr const char* kFailedBaudRates = "Baud rates that failed:";
// Each test's line when it passed, else its head followed by what went wrong.
inline constexpr const char* kBaudResultOk = "Baud result: ok for all rates";
inline constexpr const char* kBaudResult = "Baud result: ";
inline constexpr const char* kPortResultOk = "Port result: ok";
inline constexpr const char* kPortResult = "Port result: ";
inline constexpr const char* kResetResultOk = "Reset result: ok";
inline constexpr const char* kResetResult = "Reset result: ";
inline constexpr const char* kPacketResultOk = "Packet result: ok";
inline constexpr const char* kPacketResult = "Packet result: ";
// Followed by the class name of the ICD exception that ended the test.
inline constexpr const char* kInterruptedByException = "Interrupted by exception: ";

}  // namespace tethra::texts
