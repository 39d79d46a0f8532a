// The library's one session record and the command lock that every guarded export takes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/interface/shorttext.h"
#include "driver/link/deviceport.h"
#include "tethra.h"

namespace tethra {

// What the last identification of the ICD found. The numbers are fixed: operations test them.
enum ConnectionState : uint8_t {
  NoResponse = 0,
  VendorFirmware = 1,
  FirmwareReloadNeeded = 2,
  BadResponse = 3,
  Hawk = 4,
  BootloaderWaiting = 5,
  SlotLoader = 6,
  GangLoader = 7,
};

bool IsDebugCapableKind(uint8_t state);
bool IsHawkKind(uint8_t state);
bool IsHawkOrSlotKind(uint8_t state);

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
  std::unique_ptr<IDevicePort> Port;
  uint8_t ConnectionState = NoResponse;
  std::string IcdFirmwareText = "Unknown";
  std::string ProcessorText = "Unknown";
  std::string SettingsFile;
  std::string PortSetting;
  int32_t BaudRate = 115200;
  LinkSettingsRecord LinkSettings;
  bool HaltPeripherals = false;
  uint8_t HardwareRevision = 0;
  // The version the firmware last reported, and its major number as the comparable version.
  uint8_t FirmwareMajor = 0;
  uint8_t FirmwareMinor = 0;
  double FirmwareVersion = 0.0;
  bool IcdBootloaderSeen = false;
  bool HawkBootloaderSeen = false;
  std::string ForcedChipName;
  bool JSeriesMode = false;
  bool CommandInProgress = false;
  std::string CurrentCommandName;
  TethraWarningCallback WarningCallback = nullptr;
  TethraTargetErrorCallback TargetErrorCallback = nullptr;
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

inline constexpr const char* kNoCommunicationText = "No communication has been established";
inline constexpr const char* kUnsupportedKindText =
    "Current ICD type does not support this operation";
inline constexpr const char* kBusyText =
    "Cannot perform command, the ICD is still executing the last command: ";
inline constexpr const char* kCanceledText = "Canceled by the user";

}  // namespace tethra
