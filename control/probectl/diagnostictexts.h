// The fixed texts of the target diagnostics wizard, line by line as its pages and memos show them.
#pragma once

#include <QStringList>

namespace probectl::diagnostictexts {

inline const QStringList kHeaders[6] = {
    {"Test 1: Double check all connections. To insure proper operation,make sure",
     "your target is connected to the ICD with the following guidelines:"},
    {"Test 2: Check the target Vdd. This step will read the Vdd on the target and",
     "see if it is within valid range. Press the button labeled 'Read Vdd' to perform",
     "this test."},
    {"Test 3: Check target support. Double check that your version of ",
     "ICD/Compiler supports the requested target processor. Pressing",
     "the button below will bring-up a window that shows the level of",
     "support for each PIC. Make sure your device is listed in this",
     "window and it is supported by your programming/debugging tool."},
    {"Test 4: Check VPP generation. On most PICs a high voltage must be",
     "generated on the VPP to instigate programming and debugging. Press",
     "the button labeled 'Click to generate VPP on the MCLR pin' to start this", "test."},
    {"Test 5: Check target ID. Most PICs have a target ID that can be read by the",
     "ICD, and reading this ID is the simplest way to check ICD<->Target",
     "communication. Press the 'Read' button to perform the test by reading the", "target ID."},
    {"Test 6: Check clock and data signals. On this test the ICD will generate a",
     "pattern of signals on the clock and data lines, the quality of these signals ",
     "will be inspected with an oscilliscope and compared to a screenshot of ",
     "valid signals. Pressing the button below will start generating this ",
     "sequence, compare these signals to the screenshot ICDSignals.BMP"},
};

inline const QStringList kGuidelines = {
    "1. MCLR,VDD,GRND,ICSPCLK and ICSPDATA pins are connected to ICD jack.",
    "2. MCLR has a 47K resistor to VDD.",
    "3. There is no capacitor connected to the MCLR pin.",
    "4. ICSP CLK and ISCP DATA are not connected to anything else.",
    "5. If using ICSP DATA and CLK in code take care when using nomclr and intrc ",
    "     fuses as certain conditions might prevent ICSP entry.",
    "6. No more than 12 inches cable from ICD jack to target."};

inline const QString kVddPrompt = QStringLiteral("Click on the button to read target VDD");
inline const QStringList kVddGood = {"Target vdd is good.",
                                     "Move to the next test by clicking the Next button."};
inline const QStringList kVddLow = {
    "Target Vdd is too low, please verify with a DMM/oscilliscope that this is the power voltage "
    "supplied to the target PIC.  ",
    "Make sure it is within the range specified in the programming specification of the chip. ",
    "Target must be powered at correct voltage for detection, programming and debugging. "};

// Where the user is sent for support and repairs: the distributor's contact from the settings
// (TProbeSettings::SupportContact), or, without one, the help's Support section.
inline const QString kNoContactAdvice =
    QStringLiteral("contact support as the Support section of the help (probectl.html) describes");

inline QStringList SupportLines(const QString& contact) {
  return {
      contact.isEmpty()
          ? QStringLiteral("* See the chip list of the support check and the help "
                           "(probectl.html) for an updated list")
          : "* See the chip list of the support check, or ask " + contact + ", for an updated list",
      "* If the chip is supported by your version of software, press the Next button to move "
      "on to the next test.",
      "* If the chip is not supported by your version of software, but is supported in the "
      "latest version of the compiler, update your software.",
      contact.isEmpty() ? "* If the chip is not supported in the latest version " +
                              kNoContactAdvice + " and ask for support of the chip to be added."
                        : "* If the chip is not supported in the latest version call " + contact +
                              " and ask for support of the chip to be added."};
}

inline const QString kVppButton = QStringLiteral("Click to generate VPP on the MCLR pin");
inline const QString kStop = QStringLiteral("Stop");
inline const QStringList kVppJSeries = {"The J series chips use a different program entry method."};
inline const QStringList kVppOn = {
    "Now generating VPP(>10V) on MCLR pin on the target.Click on the same button to stop.",
    "Use a DMM/oscilloscope to measure the voltage on this pin."};
inline QStringList VppOffLines(const QString& contact) {
  return {
      "If you measure >10V then the VPP Generator has passed.Move to the next test by clicking "
      "the Next button.",
      contact.isEmpty() ? "If not then VPP Generator has failed(the ICD unit is bad), " +
                              kNoContactAdvice + " to have the unit repaired or replaced."
                        : "If not then VPP Generator has failed(the ICD unit is bad),call " +
                              contact + " to have the unit repaired or replaced."};
}

inline const QString kReadPrompt =
    QStringLiteral("Click on the read button to read the device id.");
inline const QString kNoDeviceId = QStringLiteral("This chip has no device id.");
inline const QString kNextStepHint = QStringLiteral(
    "Go to the next step of this diagnostic, which will check for noise on the "
    "clock on the data lines.");
inline const QStringList kIdSilent = {
    "The device ID read is not a valid device id for the selected target chip.Make sure the "
    "target is present and is properly connected to the icd jack.",
    "Try switching the modular cable and also check for good connection between modular cable "
    "and icd jacks at both ends.Also check for noise on the VDD and MCLR lines.",
    kNextStepHint};
inline const QStringList kIdMismatch = {
    "The device ID read does not match the device ID for the selected target chip.Make sure the "
    "target chip matches the chip selected",
    "Try switching the modular cable and also check for good connection between modular cable "
    "and icd jacks at both ends. Also check for noise on the VDD and MCLR lines.",
    kNextStepHint};
inline const QStringList kIdMatch = {
    "The device ID read match the device ID for the selected target chip."};

inline const QString kScopeButton =
    QStringLiteral("Click to generate signals on clock and data pins");
inline const QStringList kScopePrompt = {
    "Generating signal on clk and data. Click the same button to stop.",
    "Check the generated clk and data signals with a oscilloscope.",
    "Compare the signals to the image provided."};
inline QStringList ScopeDoneLines(const QString& contact) {
  return {contact.isEmpty() ? "If there are no signals on either of the lines the ICD unit is "
                              "bad. To have it repaired or replaced, " +
                                  kNoContactAdvice + "."
                            : "If there are no signals on either of the lines the ICD unit is "
                              "bad.Call " +
                                  contact + " to have the unit repaired or replaced.",
          "If the signals look noisy/distorted check the cable/connection from icd to the target.",
          "If the signals look good check MLCR and vdd lines for noise."};
}

// The production test's "Set" on a unit whose revision stays as its bootloader told it (the
// library writes nothing then); followed by the revision number the unit reports.
inline const QString kRevisionNotSet = QStringLiteral(
    "The revision number was not set: this ICD reports the revision its bootloader gives, ");

}  // namespace probectl::diagnostictexts
