// The texts of the target and its operations: detection, loading and writing files, the steps
// that progress reports, the programming exports' failures and the update of the ICD's firmware.
// Part of the driver's texts (driver/link/texts.h).
#pragma once

namespace tethra::texts {

// ---- Detecting the target -----------------------------------------------------------------------
inline constexpr const char* kNoTargetText = "Could not detect target chip";
inline constexpr const char* kNotDetectedShort = "Could not detect the target chip";
// An ID that no chip of the family has: "<head><ID in four hex digits><tail>".
inline constexpr const char* kUnknownPic1216Device =
    "Could not detect target chip,Unknown PIC12/16 device, ID: ";
inline constexpr const char* kUnknownPic18Device =
    "Could not detect target chip,Unknown PIC18 device, ID: ";
inline constexpr const char* kUnknownDspicDevice =
    "Could not detect target chip,Unknown DSPIC device, ID: ";
inline constexpr const char* kCheckPartsmithAlgorithm =
    " if this is a valid id, then make sure the algorithm inside partsmith is set correctly.";
inline constexpr const char* kSelectTargetType =
    "\r\nMake sure you select the correct target type(Normal or Jseries)\n\r";
inline constexpr const char* kUpdateForTargetFamily =
    "\r\nMake sure you update the ICD to firmware that supports the target\n\rchip's "
    "device family.";
// "The target chip <name> was detected, but ...".
inline constexpr const char* kTargetChip = "The target chip ";
inline constexpr const char* kFamilyNotProgrammable =
    " was detected, but this library cannot program its family yet";
// "<head><first five letters of the file's chip> target chips.".
inline constexpr const char* kFirmwareLacksFamily =
    "The ICD cannot detect the target.\n\rIt may be that the firmware of the connected ICD does "
    "not support the \n\rtarget you are trying to program. Make sure you update to firmware that "
    "supports \n\r";
inline constexpr const char* kTargetChips = " target chips.";
inline constexpr const char* kForcedChipUnusable =
    "The currently selected chip does not support ICD programming/debugging. Contact VYX to add "
    "this support.";
// "<head><detected chip> was detected".
inline constexpr const char* kDifferentChipSelected =
    "The ICD's advanced options has selected a different chip thanthe one detected. A ";
inline constexpr const char* kWasDetected = " was detected";
inline constexpr const char* kTestTargetFailed = "Could not test target: ";

// ---- Files --------------------------------------------------------------------------------------
// Followed by the file's name.
inline constexpr const char* kUnrecognizedFile = "Unrecognized file format for file: ";
inline constexpr const char* kCouldNotOpenFile = "Could not open file: ";
inline constexpr const char* kBadCoffFile = "Error loading the COF file: ";
inline constexpr const char* kWriteFileFailed = "Could not write the file: ";
inline constexpr const char* kBadHexFile = "Bad file format or checksum";
inline constexpr const char* kBadConfigBitsText = "Bad HEX file config bits";
inline constexpr const char* kLoadFileInternalError = "Internal error in TVirtualChip.LoadFile";
// Warnings about a file that loaded (caption kWarningCaption); the first two are followed by the
// file's name, the third by the file address as 0x and 8 hex digits.
inline constexpr const char* kFileHoldsNoData = "The file holds no data: ";
inline constexpr const char* kFileNotEnded = "The file ends without its end record: ";
inline constexpr const char* kFileDataNotHeld =
    "The file holds data the chip has no memory for, first at file address ";
inline constexpr const char* kWarningCaption = "ICD Warning";
// A PIC18 file for an external-memory processor mode, which the download switches off (caption
// kWarningCaption).
inline constexpr const char* kMicroprocessorBootBlockWarning =
    "The file being downloaded is for Microprocessor Boot Block mode. If you continue it will be "
    "switched to Microcontroller mode.";
inline constexpr const char* kMicroprocessorWarning =
    "The file being downloaded is for Microprocessor mode. If you continue it will be switched to "
    "Microcontroller mode.";

// ---- Steps of a flow, as progress shows them (followed by the image's name) ---------------------
inline constexpr const char* kWriteDataText = "Write Data: ";
inline constexpr const char* kVerifyDataText = "Verify Data: ";
inline constexpr const char* kReadDataText = "Read Data: ";
inline constexpr const char* kVerifyFirmwareText = "Verify Firmware: ";
inline constexpr const char* kUpdateFirmwareText = "Update Firmware";
// Names of an image that no file gave.
inline constexpr const char* kBlankImage = "Blank";
inline constexpr const char* kBlankProgramImage = "Blank Program";
inline constexpr const char* kBlankEepromImage = "Blank EEPROM";
inline constexpr const char* kChecksumImage = "Checksum";

// ---- Programming operations ---------------------------------------------------------------------
inline constexpr const char* kShortReadText = "The ICD did not return the request amount of data";
// A read that saves data reads each block until two reads agree; these ones never did (followed by
// the block's chip address in hexadecimal).
inline constexpr const char* kReadsDisagree =
    "The data read from the target changed from one read to the next, the link to the ICD is not "
    "reliable enough to trust it. Address: ";
// After kReadRomFailed: a read the ICD's reply cannot hold.
inline constexpr const char* kReadTooLong = "at most 255 bytes can be read at once";
inline constexpr const char* kProgramModeRefused =
    "This program mode is not supported for this chip";
inline constexpr const char* kEraseModeRefused =
    "This erase mode cannot be used with the programming mode selected";
inline constexpr const char* kResultsBufferTooSmall =
    "Internal memory error in function: GetVerificationResultsVYX";
inline constexpr const char* kModifyRomFailed = "Could not modify target's ROM: ";
inline constexpr const char* kProgramPatchUnsupported =
    "The target chip's family cannot take program-memory patches into a download; the bytes were "
    "not queued";
inline constexpr const char* kModifyEepromFailed = "Could not modify target's EEPROM: ";
inline constexpr const char* kHoldResetFailed = "Could not hold the target in reset : ";
inline constexpr const char* kReleaseResetFailed = "Could not release the target from reset: ";

// ---- Updating the ICD's firmware ----------------------------------------------------------------
inline constexpr const char* kCannotResetHawkText = "Cannot reset Hawk.";
inline constexpr const char* kCannotResetIcdText = "Cannot reset ICD.";
inline constexpr const char* kNoFirmwareTargetText =
    "The current device does not support this operation";
inline constexpr const char* kStillMicrochipText =
    "The ICD still runs the Microchip firmware after its bootloader was loaded";

}  // namespace tethra::texts
