// The library's one session record and the command lock that every guarded export takes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/interface/shorttext.h"
#include "driver/link/icdlink.h"
#include "driver/link/texts.h"
#include "driver/targets/getpic.h"
#include "tethra.h"

namespace tethra {

// The record a host may pass with DBG_SET_SW_SUPPORT_INFO, kept as its 48 raw bytes.
inline constexpr uint32_t kSoftwareSupportInfoSize = 48;
using SoftwareSupportInfo = std::array<uint8_t, kSoftwareSupportInfoSize>;
SoftwareSupportInfo DefaultSoftwareSupportInfo();

struct LinkSettingsRecord {
  uint32_t reserved = 0;
  uint32_t baudRate = 0;
  uint8_t flag = 0;
};

struct DriverSession {
  // The ICD, its port and what its identification found.
  TIcdLink Link;
  // How detection picks the target: a chip forced by name, J-series mode, the host's callback.
  TDetectionSettings Detection;
  std::string ProcessorText = texts::kUnknown;
  std::string SettingsFile;
  std::string PortSetting;
  int32_t BaudRate = 115200;
  // The USB bridge's latency timer set after each open (LATENCY_TIMER; USB build only).
  uint8_t LatencyTimerMs = 2;
  LinkSettingsRecord LinkSettings;
  bool HaltPeripherals = false;
  bool CommandInProgress = false;
  std::string CurrentCommandName;
  TethraWarningCallback WarningCallback = nullptr;
  SoftwareSupportInfo SoftwareSupport = DefaultSoftwareSupportInfo();
  std::vector<TethraDeviceRecord> DeviceList;
  TethraOutputHandler OutputHandler = nullptr;
};

// The session of this loaded library.
DriverSession& TheSession();

// Takes the command lock; refused while another guarded operation holds it, naming the holder.
bool EnterCommand(DriverSession& session, const std::string& name, const MsgRef& msg);
void LeaveCommand(DriverSession& session);
// False with "No communication has been established" while the session has no port.
bool RequireLink(const DriverSession& session, const MsgRef& msg);

}  // namespace tethra
