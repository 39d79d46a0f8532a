// The main window's decisions that depend only on values: which code targets must be assigned by
// hand, how the supported families and the connection are shown, which mode pair to try when
// the library refuses one, and the texts of the voltage and mode warnings. Kept apart from the
// widgets so that each rule is tested by a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "control/probectl/targetstate.h"

namespace probectl {

// Bits of the families an ICD supports.
// Target types of the shared state: normal parts, or the PIC18 J series.
inline constexpr uint8_t kTargetNormal = 0;
inline constexpr uint8_t kTargetJSeries = 1;

inline constexpr uint8_t kSupportsPic16 = 0x02;
inline constexpr uint8_t kSupportsPic18 = 0x04;
inline constexpr uint8_t kSupportsDsPic = 0x10;

// Parts without a device ID (the listed flash parts and the EPROM "C" parts): the ICD cannot
// detect them, so the user is asked to assign the code's target.
bool NeedsAssignment(const std::string& codeTarget);

// " for PIC16 PIC18 DSPIC" for the bits set, in that order; empty for none.
std::string SupportedSuffix(uint8_t supported);
// The value that replaces "%t" in the targets-supported label; nothing for a set that has no
// name of its own (the label keeps its text).
std::optional<std::string> SupportedText(uint8_t supported);
// Every "%t", in any case, replaced by the supported text.
std::string ExpandTargetMessage(const std::string& text, const std::string& supported);

// The burn mode after loading the "Burn Mode" setting: the bits of the memories it names
// ("bprogram" 1, "bdata" 2, "bconfig" 4) are set and none is cleared.
inline constexpr const char* kBurnSettings = "Burn Settings";
inline constexpr const char* kBurnModeKey = "Burn Mode";
inline constexpr const char* kBurnModeDefault = "bprogram,bdata,bconfig";
uint8_t BurnModeAfterLoading(uint8_t current, const std::string& setting);

// The pair tried once more after the library refused (program, erase).
std::pair<TProgramMode, TEraseMode> FallbackModes(TProgramMode program, TEraseMode erase);
const char* ProgramModeText(TProgramMode mode);
const char* EraseModeText(TEraseMode mode);

// "COM1 - 115200" for a serial port, "USB - 250000" for a USB device.
std::string PortPanelText(const std::string& port, int32_t baud);
// The port argument of the communication check for the connection dialog's port text: -1 for
// the serial port in use, else the USB entry's device number (its last digit, 1 to 9), else 0.
int32_t CommCheckPort(const std::string& portText);
// The section of quill.ini that keeps the settings of the ICD on this port.
std::string IcdSection(const std::string& portName);

// The warning shown when bulk erase may fail at low VDD; the other hardware's text differs in
// one word.
std::string LowVoltageWarningText(bool oldHardware);
// Fast mode on the old hardware.
std::string OldHardwareFastModeText();
// Fast mode at the measured voltage.
std::string FastModeAtVoltageText(double vdd);

}  // namespace probectl
