// The texts of the slot loader: its handshakes, the checks of a download through a slot, and
// what it writes into the communication log. Part of the driver's texts (driver/link/texts.h).
#pragma once

namespace tethra::texts {

// ---- Failures --------------------------------------------------------------------------------
// "Unexpected response: " + the byte received (two hex digits, or "???") + " <> " + the byte
// expected.
inline constexpr const char* kUnexpectedResponse = "Unexpected response: ";
inline constexpr const char* kNoByte = "???";
inline constexpr const char* kResponseMismatch = " <> ";
inline constexpr const char* kWriteFailed = "Write Failed";
inline constexpr const char* kCarriedIntoMoreSlots = "The Download carried into more than one slot";
inline constexpr const char* kInvalidSlaveFirmware = "Invalid firmware on slave";
// The master's firmware is not replaced while the loader runs in its maximum-compatibility mode
// (the host has not declared which software it supports).
inline constexpr const char* kMasterUpdateInCompatibility =
    "The slot loader's firmware cannot be updated in compatibility mode";
// "Slot <n>" + this: the loader has fewer slots.
inline constexpr const char* kSlotNotPresent = " cannot be selected: the loader has no such slot";

// ---- The communication log ---------------------------------------------------------------------
inline constexpr const char* kLogResettingFerry = "Reseting Ferry ICD . . .";
inline constexpr const char* kLogSendingAck = "Sending Ack . . .";
inline constexpr const char* kLogCompatibilityOn = "Enable Compatiability Mode ";
inline constexpr const char* kLogCompatibilityNeeded = "Maximum Compatability needed: ";
inline constexpr const char* kLogMasterDownload = "Download Firmware...TSlotDevice";
inline constexpr const char* kLogSlaveDownload = "Download Firmware Slave ... TSlotDevice";

}  // namespace tethra::texts
