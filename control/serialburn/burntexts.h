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
inline constexpr const char* kStoppedBurn = "program stopped during the burn";

}  // namespace tethra::burn::texts
