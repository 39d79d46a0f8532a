// The fixed texts of the HEX comment directives and of serial-number burning, shared by the
// control program and icdprog. The first group is the program's own wording and must stay as it
// is; the second belongs to the safe keeping of the serial-number files.
#pragma once

namespace tethra::burn::texts {

// Checks of the serial-number directive (caption "ICD"); each is followed by the name or value.
inline constexpr const char* kFileMissing = "The file specified does not exist ";
inline constexpr const char* kValueNotValid = "The value specified is not valid ";
inline constexpr const char* kPromptMissing = "The prompt text is not specified ";
inline constexpr const char* kLogMissing = "The log file is not specified ";

// The operator prompt.
inline constexpr const char* kPromptCaption = "Download to Taget Prompt";
inline constexpr const char* kNoValuePrompt =
    "There is a missing or invalid ID code. Please provide one.";
inline constexpr const char* kBadValuePrompt =
    "There is a problem with the ID please enter a new one";
inline constexpr const char* kTooBig = "The ID code is too big for the memory location";
inline constexpr const char* kNotDecimal = "Please enter a decimal number";
inline constexpr const char* kInvalidNumberCaption = "Invalid number";
inline constexpr const char* kBurnLogLabel = "ID value: ";

// The keeping of the counter, list and HEX files that hold the next serial number.
inline constexpr const char* kSourceBusy = "The serial number file is in use by another program: ";
inline constexpr const char* kSourceNotWritten = "The serial number file could not be updated: ";
inline constexpr const char* kUnfinishedBurn =
    "Serial number %v (taken for %f at %t) was not recorded "
    "as burnt: the program stopped during its burn. "
    "The number is kept in %r.";
inline constexpr const char* kFailedBurn = "download failed";
inline constexpr const char* kVerifyFailedBurn = "verification failed";
inline constexpr const char* kStoppedBurn = "program stopped during the burn";
// The checks of a source before a number is taken; each is followed by the file's name (and,
// where the system gave one, ": " and its cause).
inline constexpr const char* kFileIsFolder = "The file specified is a folder, not a file ";
inline constexpr const char* kSourceNotReadable = "The serial number file could not be read: ";
inline constexpr const char* kSourceIsFolder = "The serial number file is a folder, not a file: ";
inline constexpr const char* kSourceNotRegular = "The serial number file is not a regular file: ";
inline constexpr const char* kSourceReadOnly =
    "The serial number file is read-only, so the next number could not be kept: ";
inline constexpr const char* kSourceEmpty = "The serial number file holds no value: ";
// Followed by the value, " in " and the file's name.
inline constexpr const char* kSourceValueUnfit =
    "The serial number file holds a value that does not fit the directive's range: ";
inline constexpr const char* kSourceCannotAdvance =
    "The serial number cannot be counted up, as it does not end in a digit: ";
inline constexpr const char* kLogNotWritable = "The burn log could not be written: ";
// Followed by the range and the size of the chip's memory.
inline constexpr const char* kOutsideProgramMemory =
    "The serial number's range lies outside the chip's program memory: ";
inline constexpr const char* kOutsideEeprom =
    "The serial number's range lies outside the chip's data EEPROM: ";
// The outcome field at the end of a burn log line.
inline constexpr const char* kOutcomeVerified = "verified";
inline constexpr const char* kOutcomeVerifyFailed = "verify failed";
inline constexpr const char* kOutcomeFailed = "failed";
inline constexpr const char* kOutcomeUnfinished = "unfinished";

}  // namespace tethra::burn::texts
