// The fixed texts of the advanced window, its frames and the write-one-word window, kept once.
#pragma once

namespace probectl::advancedtexts {

inline constexpr char kCaption[] = "ICD Advanced";
inline constexpr char kDetectedSuffix[] = " detected.";
inline constexpr char kEnterValidDevice[] = "Please enter a valid device";
inline constexpr char kAssignedPrefix[] = "The ICD software will now behave as if it detects the ";
inline constexpr char kAssignedSuffix[] =
    ". It will not try to redetect the chip until the redetect button is pressed.";
inline constexpr char kSavedAt[] = "Target device memory was saved at: ";
inline constexpr char kWrittenSuffix[] = " was written to the target device";
inline constexpr char kPic16DeviceId[] = "Pic16 Device ID: ";
inline constexpr char kPic18DeviceId[] = "Pic18 Device ID: ";
inline constexpr char kDsPicDeviceId[] = "DSPIC Device ID: ";
// The line break of the device-ID and calibration boxes: line feed, then carriage return.
inline constexpr char kLineBreak[] = "\n\r";
inline constexpr char kFusesRead[] = "Configuration fuses read";
inline constexpr char kChecksumPrefix[] = "Checksum = ";
inline constexpr char kCalibrationFound[] = "Calibration value found:final clock:";
inline constexpr char kCalibrationOpcode[] = " opcode";
inline constexpr char kOpcodePrefix[] = "Opcode: ";
inline constexpr char kFinalSpeedPrefix[] = "Final Speed: ";
inline constexpr char kBulkErase[] = "Erase mode is changed to bulk erase";
inline constexpr char kNoErase[] = "Erase mode is changed to no erase";
inline constexpr char kProgramOnly[] = "Programming mode changed to programming only";
inline constexpr char kEraseProgram[] = "Programming mode changed to erase program";
inline constexpr char kBurnModeChanged[] = "Burn mode changed ";
inline constexpr char kTargetHalted[] = "Target halted";
inline constexpr char kTargetReleased[] = "The target has been released from reset";
inline constexpr char kNotDetected[] = "Could not detect target";
inline constexpr char kRunDiagnostics[] =
    "Target could not be detected. Would you like to run the hardware diagnostics";

// The family frames.
inline constexpr char kVppOnMclr[] = "There should now be Vpp on MCLR.";
inline constexpr char kVddOnMclr[] = "There should now be Vdd on MCLR.";
inline constexpr char kVssOnMclr[] = "There should now be Vss on MCLR.";
inline constexpr char kDeviceIdPrefix[] = "Device ID: ";
inline constexpr char kWren40[] = "VYX WREN-40";
inline constexpr char kWrenCannotReadVdd[] = "This revision of Wren-40 cannot read target vdd";
inline constexpr char kWrenVddMessage[] = "Wren-40 cannot read target Vdd";
inline constexpr char kTargetVdd[] = "Target Vdd = ";
inline constexpr char kSquareWaveRunning[] = "Now generating a 13v square wave on MCLR.";
inline constexpr char kClickAgainToStop[] = "Click on the same button again to stop";
inline constexpr char kOperationComplete[] = "Operation complete";
inline constexpr char kSignalOnB6B7[] = "Now generating a signal on B6 and B7.";
inline constexpr char kCorrectCount[] = " Correct count: ";
inline constexpr char kIncorrectCount[] = " Incorrect count: ";
inline constexpr char kPercentageCorrect[] = " Percentage correct: ";
inline constexpr char kCountingDisabled[] =
    "Correct result counting is disabled due to an incorrect device ID";
inline constexpr char kNoValidDeviceId[] = "A valid device ID could not be found";

// The erase and verify frame.
inline constexpr char kChipErased[] = "Chip erase complete";
inline constexpr char kProgramMemoryErased[] = "Program Memory Erased";
inline constexpr char kDataEepromErased[] = "Data EEPROM erased";
inline constexpr char kVerificationComplete[] = "Verification 100% complete";
inline constexpr char kVerificationErrors[] = "There were verification errors";

// File dialogs.
inline constexpr char kSaveTitle[] = "Save from Target";
inline constexpr char kDownloadTitle[] = "Download To Target";
inline constexpr char kVerifyTitle[] = "Verify Hex file";

// The write-one-word window.
inline constexpr char kWriteOneCaption[] = "Write One Word";
inline constexpr char kInvalidHex[] = "Invalid hex conversion";
inline constexpr char kAlreadyProgrammed[] =
    "The address is already programmed, write may not work with this programming mode,try "
    "changing the mode to normal, if supported and try it again.Do you still want to continue "
    "with the write?";
inline constexpr char kWrittenToAddress[] = " was written to address ";

// The configuration window.
inline constexpr char kConfigurationCaption[] = "Configuration Fuses";

}  // namespace probectl::advancedtexts
