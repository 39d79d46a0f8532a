// The driver library's texts that icdprog still reads, where the exported interface offers no
// structured fact to decide by. icdprog is a host and reaches the driver only through the exported
// interface, so these are copies of the driver's texts (driver/link/texts.h); a test checks that
// each is one of them verbatim, so that rewording a driver text fails that test instead of
// silently changing what icdprog decides.
#pragma once

namespace icdprog {

// The library's warnings about a file that loaded: it holds no data, it ends without its end
// record, it holds data where the chip has no memory. The library puts them to the warning
// callback; a stop answer fails the operation with the warning as its message.
inline constexpr const char* kFileHoldsNoDataText = "The file holds no data: ";
inline constexpr const char* kFileNotEndedText = "The file ends without its end record: ";
inline constexpr const char* kFileDataNotHeldText =
    "The file holds data the chip has no memory for, first at file address ";

// The messages of files the library could not recognise, load or write, after icdprog's own
// checks of the file passed: a message that starts with one of them is a file error.
inline constexpr const char* kFileErrorTexts[] = {
    "Unrecognized file format for file: ",
    "Could not open file: ",
    "Bad file format or checksum",
    "Error loading the COF file: ",
    "Could not write the file: ",
    "Bad HEX file config bits",
    kFileHoldsNoDataText,
    kFileNotEndedText,
    kFileDataNotHeldText,
};

// The message of a connection whose COM port could not be opened (the library gives no cause).
inline constexpr const char* kComPortMissingText = "COMM port does not exist";

// The start of the message of a line rate the ICD does not offer.
inline constexpr const char* kInvalidBaudRateText = "Invalid baud rate ";

// The message of an operation that found the library without a connection.
inline constexpr const char* kNoLinkText = "No communication has been established";

// The link's failures when the ICD left a request unanswered; the failing command's text may stand
// in front of them, and a format's fields (from the '%' on) vary, so a message holding the text up
// to its first '%' is an ICD that stopped answering.
inline constexpr const char* kNoAnswerTexts[] = {
    "Did not ack message %.2X",
    "No response from the ICD",
    "The ICD did not respond to a MC command %.4X",
};

// The port's failures: the unit, its cable or its network port went away while it was used (a
// command's text may stand in front of them).
inline constexpr const char* kLinkFailureTexts[] = {
    "Could not output to ",    "No data on COM port",          "The com port is not open",
    "Could not purge buffers", "Could not change baud rate",   "Error changing DTR",
    "Error changing RTS",      "Could not get COM port state",
};

// The communication test's report has one line per test; these are the lines of the tests that
// passed.
inline constexpr const char* kCommTestPassedLines[] = {
    "Baud result: ok for all rates",
    "Port result: ok",
    "Reset result: ok",
    "Packet result: ok",
};

// The start of the option line (DBG_GET_OPTIONS) that holds the ICD's firmware version.
inline constexpr const char* kFirmwareOptionHead = "ICD F/W;SR;;";

// The production tests' message when the fixture's port could not be opened.
inline constexpr const char* kFixturePortText = "Could not set up COMM port: ";

}  // namespace icdprog
