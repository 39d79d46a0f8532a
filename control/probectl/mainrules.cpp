#include "control/probectl/mainrules.h"

#include <QString>
#include <array>
#include <string_view>

namespace probectl {

namespace {

constexpr std::array<std::string_view, 16> kUndetectableParts = {
    "PIC16F83",  "PIC16F84",  "PIC10F200", "PIC10F202", "PIC10F204", "PIC10F206",
    "PIC16F54",  "PIC16F57",  "PIC16F59",  "PIC12F508", "PIC12F509", "PIC12F510",
    "PIC16F505", "PIC16F506", "PIC10F220", "PIC10F222"};

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    if (!text.empty())
      text += "\n";
    text += line;
  }
  return text;
}

}  // namespace

bool NeedsAssignment(const std::string& codeTarget) {
  for (std::string_view part : kUndetectableParts) {
    if (codeTarget == part)
      return true;
  }
  const size_t pic = codeTarget.find("PIC");
  if (pic == std::string::npos)
    return false;
  std::string rest = codeTarget;
  rest.erase(pic, 3);
  return rest.find('C') != std::string::npos;
}

std::string SupportedSuffix(uint8_t supported) {
  if ((supported & (kSupportsPic16 | kSupportsPic18 | kSupportsDsPic)) == 0)
    return {};
  std::string suffix = " for";
  if (supported & kSupportsPic16)
    suffix += " PIC16";
  if (supported & kSupportsPic18)
    suffix += " PIC18";
  if (supported & kSupportsDsPic)
    suffix += " DSPIC";
  return suffix;
}

std::optional<std::string> SupportedText(uint8_t supported) {
  const bool pic16 = supported & kSupportsPic16;
  const bool pic18 = supported & kSupportsPic18;
  if (pic16 && pic18 && (supported & kSupportsDsPic))
    return "All Targets";
  if (pic16 && pic18)
    return "PIC16 and PIC18";
  if (pic16)
    return "PIC16";
  if (pic18)
    return "PIC18";
  return std::nullopt;
}

std::string ExpandTargetMessage(const std::string& text, const std::string& supported) {
  QString expanded = QString::fromStdString(text);
  expanded.replace("%t", QString::fromStdString(supported), Qt::CaseInsensitive);
  return expanded.toStdString();
}

uint8_t BurnModeAfterLoading(uint8_t current, const std::string& setting) {
  static constexpr std::pair<const char*, uint8_t> kMemories[] = {
      {"bprogram", 1}, {"bdata", 2}, {"bconfig", 4}};
  for (const auto& [name, bit] : kMemories)
    if (setting.find(name) != std::string::npos)
      current |= bit;
  return current;
}

std::pair<TProgramMode, TEraseMode> FallbackModes(TProgramMode program, TEraseMode erase) {
  // Without erasing, only fast mode with bulk erase is sure to be accepted.
  if (erase == TEraseMode::kNoErase)
    return {TProgramMode::kFast, TEraseMode::kBulk};
  return {program == TProgramMode::kNormal ? TProgramMode::kFast : TProgramMode::kNormal, erase};
}

const char* ProgramModeText(TProgramMode mode) {
  return mode == TProgramMode::kNormal ? "Normal" : "Fast";
}

const char* EraseModeText(TEraseMode mode) {
  switch (mode) {
    case TEraseMode::kWhenNeeded:
      return "When needed";
    case TEraseMode::kNoErase:
      return "No Erase";
    case TEraseMode::kBulk:
      break;
  }
  return "Bulk";
}

std::string PortPanelText(const std::string& port, int32_t baud) {
  if (port.find("COM") != std::string::npos)
    return port + " - " + std::to_string(baud);
  return "USB - " + std::to_string(baud);
}

int32_t CommCheckPort(const std::string& portText) {
  if (portText.find("COM") != std::string::npos)
    return -1;
  if (!portText.empty() && portText.back() >= '1' && portText.back() <= '9')
    return portText.back() - '0';
  return 0;
}

std::string IcdSection(const std::string& portName) {
  return portName.rfind("COM", 0) == 0 ? "ICD-SERIAL" : "ICD-USB";
}

std::string LowVoltageWarningText(bool oldHardware) {
  return Lines({"**WARNING**",
                oldHardware ? "Code protect fuses can only be erased using bulk erase command."
                            : "Code protect fuses can only be erased at using bulk erase command.",
                "Bulk erase command can only operate on targets with 5v VDD  ",
                "There may be problems erasing fuses if target VDD is less than 4.5V", "",
                "Do you want to continue anyway?"});
}

std::string OldHardwareFastModeText() {
  return Lines(
      {"**WARNING**", "The current program mode is set to fast.",
       "Fast mode only works with 5V devices. ",
       "There may be problems programming target devices if target VDD is less than 4.5V",
       "Use the program modes option from the Advanced screen to change the mode to normal", "",
       "Do you want to continue anyway?"});
}

std::string FastModeAtVoltageText(double vdd) {
  const std::string level = QString::number(vdd, 'f', 2).toStdString();
  return Lines(
      {"**WARNING**", "The current program mode is set to fast.",
       "Fast mode only works with 5V devices. The current voltage level is: " + level,
       "There may be problems programming target devices if you don't change it to "
       "normal mode.",
       "Use the program modes option from the Advanced screen to change the mode to normal", "",
       "Do you want to continue anyway?"});
}

}  // namespace probectl
