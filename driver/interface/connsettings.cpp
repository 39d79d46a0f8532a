#include "driver/interface/connsettings.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "common/inifile.h"
#include "driver/link/buildkind.h"
#include "driver/link/comport.h"
#include "driver/link/linkcheck.h"
#include "driver/link/texts.h"

namespace tethra {

namespace {

constexpr const char* kDefaultPort = kUsbBuild ? "VYX Wren-40" : "Com1";
constexpr int32_t kDefaultBaudRate = kUsbBuild ? 250000 : 115200;
constexpr int kHighestListedComPort = 9;
constexpr int32_t kDefaultLatencyTimerMs = 2;
constexpr int32_t kLowestLatencyTimerMs = 2;
constexpr int32_t kHighestLatencyTimerMs = 255;

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool IsTrueText(const std::string& value) {
  const std::string upper = UpperCase(value);
  return upper == "TRUE" || upper == "1";
}

std::string TextOf(const uint8_t* shortText) {
  return std::string(reinterpret_cast<const char*>(shortText) + 1, shortText[0]);
}

std::string FirmwareLine(const DriverSession& session) {
  return texts::kFirmwareOption + session.Link.IcdFirmwareText + texts::kFirmwareOptionHelp;
}

std::string ProcessorLine(const DriverSession& session) {
  return texts::kProcessorOption + session.ProcessorText + texts::kProcessorOptionHelp;
}

std::string BaudRateLine(const DriverSession& session) {
  return texts::kBaudRateOption + std::to_string(session.BaudRate) + texts::kBaudRateOptionHelp;
}

void AddSwitchLines(std::vector<std::string>& lines) {
  // The library does not keep these two switches; the host answers the warnings itself.
  lines.push_back(texts::kCpuFuseWarningOption);
  lines.push_back(texts::kLowVoltageWarningOption);
}

// The USB device the PORT setting selects, shown as its description and "#" serial number.
std::string UsbPortLine(const DriverSession& session) {
  const std::vector<TethraDeviceRecord>& list = session.DeviceList;
  const std::string& setting = session.PortSetting;
  const auto description = [&](size_t i) {
    return i < list.size() ? TextOf(list[i].description) : std::string();
  };
  const auto serial = [&](size_t i) {
    return i < list.size() ? TextOf(list[i].serialNumber) : std::string();
  };
  std::string wanted;
  size_t index = 0;
  if (const auto hash = setting.find('#'); hash != std::string::npos) {
    wanted = setting.substr(hash + 1);
    for (size_t i = 0; i < list.size(); ++i) {
      if (serial(i) == wanted) {
        index = i;
        break;
      }
    }
  } else if (!setting.empty() && setting.back() >= '1' && setting.back() <= '9') {
    index = static_cast<size_t>(setting.back() - '0');
  }
  if (wanted.empty())
    wanted = Trimmed(serial(index));
  if (!wanted.empty())
    wanted = "#" + wanted;
  const std::string current = Trimmed(description(index) + " " + wanted);
  if (current.empty())
    return {};
  std::string choices;
  for (size_t i = 0; i < list.size(); ++i)
    choices += description(i) + " #" + serial(i) + ",";
  if (!choices.empty())
    choices.pop_back();
  return texts::kPortOption + choices + ";" + current + texts::kUsbPortOptionHelp;
}

std::string SerialPortLine(const DriverSession& session) {
  std::string choices;
  for (int n = 1; n <= kHighestListedComPort; ++n) {
    if (IsPortAvailable(n))
      choices += ",Com" + std::to_string(n);
  }
  if (!choices.empty())
    choices.erase(0, 1);
  // The port of the last establish call as one character after "0" (a digit for ports 1 to 9).
  const char port = static_cast<char>('0' + static_cast<int32_t>(session.LinkSettings.reserved));
  return texts::kPortOption + choices + ";Com" + std::string(1, port) + texts::kComPortOptionHelp;
}

bool LinkCheckPasses(DriverSession& session) {
  try {
    CheckLink(session.Link);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string SettingsSection() {
  std::string section = UpperCase(kLibraryName);
  std::replace(section.begin(), section.end(), ' ', '_');
  return section;
}

void ReadConnectionSettings(DriverSession& session) {
  const TIniFile settings(session.SettingsFile);
  const std::string section = SettingsSection();
  session.PortSetting = settings.ReadString(section, "PORT", kDefaultPort);
  session.BaudRate = settings.ReadInteger(section, "BAUD_RATE", kDefaultBaudRate);
  session.HaltPeripherals = IsTrueText(settings.ReadString(section, "HALT_PERIPHERALS", "true"));
  // A short timer saves most of the 16 ms the bridge would otherwise hold every answer; the
  // bridge takes 2 to 255 ms.
  const int32_t latency = settings.ReadInteger(section, "LATENCY_TIMER", kDefaultLatencyTimerMs);
  session.LatencyTimerMs = static_cast<uint8_t>(
      std::clamp<int32_t>(latency, kLowestLatencyTimerMs, kHighestLatencyTimerMs));
}

int PortNumberOfSetting(const std::string& portSetting) {
  const int last = portSetting.empty() ? 0 : static_cast<unsigned char>(portSetting.back());
  return last - '0';
}

bool ConnectionOptions(DriverSession& session, std::vector<std::string>& lines) {
  lines.clear();
  if constexpr (kUsbBuild) {
    if (!LinkCheckPasses(session))
      return false;
    lines.push_back(FirmwareLine(session));
    lines.push_back(ProcessorLine(session));
    ReadConnectionSettings(session);
    if (std::string port = UsbPortLine(session); !port.empty())
      lines.push_back(std::move(port));
    lines.push_back(BaudRateLine(session));
    AddSwitchLines(lines);
    lines.push_back(std::string(texts::kHaltPeripheralsOption) +
                    (session.HaltPeripherals ? "True" : "False") +
                    texts::kHaltPeripheralsOptionHelp);
  } else {
    switch (session.Link.ConnectionState) {
      case NoResponse:
      case BadResponse:
        break;
      default:
        if (!LinkCheckPasses(session))
          return false;
    }
    lines.push_back(FirmwareLine(session));
    lines.push_back(ProcessorLine(session));
    lines.push_back(SerialPortLine(session));
    lines.push_back(BaudRateLine(session));
    AddSwitchLines(lines);
  }
  return true;
}

}  // namespace tethra
