// The fixed texts of the firmware update: its questions, refusals and the archive checks.
#pragma once

namespace probectl::fwtexts {

inline constexpr char kMicrochipRunning[] =
    "The connected ICD has Microchip firmware. Please update to VYX firmware";
inline constexpr char kWrongFileUse[] = "The hex file chosen is wrong for the ICD revision, use: ";
inline constexpr char kWrongFile[] = "The hex file chosen is wrong for the ICD revision.";
inline constexpr char kMplabQuestion[] =
    "You are about to download MPLAB firmware. This firmware is for use with MPLAB and will not "
    "work with the VYX Debugger. *****NOTE: The MPLAB firmware can only connect at 19200 or 57600 "
    "baud rates.***** Are you sure you want to continue?";
inline constexpr char kMplabUnsupported[] = "MPLAB firmware is not supported on this ICD.";
inline constexpr char kSureToContinue[] = "Are you sure you want to continue?";
inline constexpr char kSureToUpdate[] = "Are you sure you want to update your firmware to: ";
inline constexpr char kUpdatingFirmware[] = "Updating firmware";
// After an update, followed by the firmware text the unit reports now.
inline constexpr char kFirmwareUpdated[] = "The ICD firmware was updated. The ICD now runs: ";
inline constexpr char kSelectValidFile[] = "Please select a valid firmware file.";
inline constexpr char kVerificationErrors[] = "Verification errors";
inline constexpr char kNoTempFileName[] = "Internal error on getting temp file name";
inline constexpr char kOlderFirmware[] =
    "The connected ICD has an older version of the firmware. It is recomended that you update.";

// The archive checks: an archive is read only when all of it can be trusted.
inline constexpr char kArchiveDamaged[] = "The firmware archive is damaged: ";
inline constexpr char kArchiveUnsafeName[] =
    "The firmware archive holds an entry whose name leaves its folder: ";
inline constexpr char kArchiveTooLarge[] = "The firmware archive is too large: ";
inline constexpr char kArchiveEntrySize[] =
    "The firmware archive entry does not have the size the archive gives for it: ";
inline constexpr char kArchiveNoEntry[] = "The firmware archive has no entry ";
inline constexpr char kArchiveCaseTwins[] =
    "The firmware archive holds entries whose names differ only in case: ";
inline constexpr char kArchiveCannotWrite[] = "Could not write the firmware archive entry: ";

}  // namespace probectl::fwtexts
