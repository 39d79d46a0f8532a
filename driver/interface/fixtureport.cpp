#include "driver/interface/fixtureport.h"

#include <filesystem>

#include "common/inifile.h"
#include "driver/link/buildkind.h"
#include "driver/link/debuglog.h"
#include "driver/link/vyxll.h"
#include "platform/applicationinfo.h"

namespace tethra {

namespace {

// Where the fixture sits when the settings do not say: a serial bench keeps COM1 for its ICD.
int DefaultPortNumber(const std::string& section) {
  if (section == kFixtureSection)
    return kUsbBuild ? 1 : 2;
  return 1;
}

}  // namespace

std::string FixtureSettingsFile() {
  const std::filesystem::path host(TApplicationInfo::Instance().ExeName());
  return (std::filesystem::path(ChooseLogFolder(host.parent_path().string())) / "quill.ini")
      .string();
}

int FixturePortNumber(const std::string& settingsFile, const std::string& section) {
  return TIniFile(settingsFile).ReadInteger(section, kFixturePortKey, DefaultPortNumber(section));
}

std::unique_ptr<TComPort> OpenFixturePort(const std::string& settingsFile,
                                          const std::string& section) {
  auto port = std::make_unique<TComPort>();
  port->SetPortNumber(FixturePortNumber(settingsFile, section));
  port->SetBaudRate(kFixtureBaud);
  port->SetActive(true);
  return port;
}

std::string ReadFixtureReply(IDevicePort& port, uint32_t count, int timeoutMs) {
  return ReadBytes(port, count, timeoutMs);
}

}  // namespace tethra
