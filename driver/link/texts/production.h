// The texts of the production tests of an ICD on its test fixture, of the revision record and of
// the Hawk's fixture test. Part of the driver's texts (driver/link/texts.h).
#pragma once

namespace tethra::texts {

// ---- The ICD's production tests ---------------------------------------------------------------
inline constexpr const char* kDeviceDidNotReset = "The device did not reset correctly";
inline constexpr const char* kB4NotRtsHigh = "B4 did not reflect RTS when set high";
inline constexpr const char* kB4NotRtsLow = "B4 did not reflect RTS when set low";
inline constexpr const char* kCtsNotB5High = "CTS did not reflect B5 when set to high";
inline constexpr const char* kCtsNotB5Low = "CTS did not reflect B5 when set to low";
inline constexpr const char* kCouldNotSetProgrammingVoltage =
    "Could not set the programming voltage: ";
// Wrapped around the reason the fixture's port could not be opened.
inline constexpr const char* kCouldNotSetUpCommPort = "Could not set up COMM port: ";
inline constexpr const char* kTryModifyingQuillIni = ". Try modifying QUILL.INI.";
inline constexpr const char* kFixtureIncorrectResponse =
    "The test fixture provided an incorrect response: ";
inline constexpr const char* kFixtureNotEnoughData = "The test fixture did not provide enough data";
inline constexpr const char* kForTestNumber = " for test #";
inline constexpr const char* kResponseShouldHaveBeen = " the response should have been ";
inline constexpr const char* kRevisionSuffix = " rev";
inline constexpr const char* kCouldNotTurnOffProgrammingVoltage =
    "Could not turn off the programming voltage: ";
inline constexpr const char* kAnalogInput0 = "Analog input 0 (";
inline constexpr const char* kAnalogInput1 = "Analog input 1 (";
inline constexpr const char* kNotInRange = ") was not in range";
inline constexpr const char* kFixtureSilentOnC =
    "The test fixture did not respond to command \"C\"";
inline constexpr const char* kCurrentStart = "The current(C=";
inline constexpr const char* kCurrentEnd = " ma) is not in range";
inline constexpr const char* kTestNotSupported = "This test is not supported in this DLL";
// The fixture's current reading that is not a number.
inline constexpr const char* kFixtureCurrentNotNumber =
    "The test fixture sent no current reading: ";

// ---- The revision record ----------------------------------------------------------------------
inline constexpr const char* kCouldNotReadRevision = "Could not read the revision number: ";
inline constexpr const char* kCouldNotWriteRevision = "Could not write the revision number: ";

// ---- The Hawk's fixture test ------------------------------------------------------------------
inline constexpr const char* kHawkNoEcho =
    "Hawk Test Fixture didnot echo properly, expected an E got";
inline constexpr const char* kHawkExpectedT = "expected T";
inline constexpr const char* kHawkReceived = " received ";
inline constexpr const char* kHawkPin = "pin ";
inline constexpr const char* kHawkInGroup = " in group ";
inline constexpr const char* kHawkFailed = " failed ";
inline constexpr const char* kHawkPinResponse = "the pin response is ";
inline constexpr const char* kHawkNoResponse = "didnot receive response, expected T";
inline constexpr const char* kHawkReceivedNothing = "received nothing";

}  // namespace tethra::texts
