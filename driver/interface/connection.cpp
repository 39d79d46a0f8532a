#include "driver/interface/connection.h"

#include <cstring>

#include "driver/interface/comdiagnostics.h"
#include "driver/interface/connsettings.h"
#include "driver/interface/deviceinfo.h"
#include "driver/interface/guardedop.h"
#include "driver/interface/identify.h"
#include "driver/link/D2XXUnit.h"
#include "driver/link/FerryU.h"
#include "driver/link/buildkind.h"
#include "driver/link/comdeviceu.h"
#include "driver/link/deviceportkind.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/mccommands.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxll.h"
#include "platform/clock.h"

namespace tethra {

namespace {

constexpr const char* kEstablishName = "DBG_ESTABLISH_COMMUNICATION";
constexpr int kBeforeOpenMs = 100;
constexpr int kDisconnectSettleMs = 1000;
constexpr int kMCBaud = 19200;
constexpr int kMCReplyMs = 500;
constexpr int kLinkTestMs = 3000;
// Where DBG_GET_ICD_INFO carries the slot loader's own record.
constexpr size_t kLoaderInfoOffset = 300;

// What the user is told for each outcome of the identification that is not a working ICD; the
// wording differs between the builds and between the two establish calls.
struct TOutcomeTexts {
  const char* reload;       // firmware must be reloaded (ConnectionState 2)
  const char* bootloader;   // a bootloader waits for firmware (ConnectionState 5)
  const char* noResponse;   // nothing answered (USB build)
  const char* badResponse;  // an unknown greeting
};

constexpr TOutcomeTexts kUsbNewerTexts = {
    texts::kReloadFirmwareDot,
    texts::kReloadFirmwareDot,
    texts::kUsbNoResponseNewer,
    texts::kUsbBadResponseNewer,
};

constexpr TOutcomeTexts kUsbOlderTexts = {
    texts::kReloadFirmwareComma,
    texts::kReloadFirmwareCommaSpace,
    texts::kUsbNoResponseOlder,
    texts::kUsbBadResponseOlder,
};

constexpr TOutcomeTexts kSerialNewerTexts = {
    texts::kReloadFirmwareCommaSpace,
    texts::kReloadFirmwareCommaSpace,
    nullptr,
    texts::kSerialBadResponseNewer,
};

constexpr TOutcomeTexts kSerialOlderTexts = {
    texts::kReloadFirmwareComma,
    texts::kReloadFirmwareCommaSpace,
    nullptr,
    texts::kSerialBadResponseOlder,
};

const TOutcomeTexts& OutcomeTexts(ConnectForm form) {
  if constexpr (kUsbBuild)
    return form == ConnectForm::Newer ? kUsbNewerTexts : kUsbOlderTexts;
  return form == ConnectForm::Newer ? kSerialNewerTexts : kSerialOlderTexts;
}

TicdDevicePort& IcdPort(DriverSession& session) {
  return static_cast<TicdDevicePort&>(*session.Link.Port);
}

void CreatePortWhenNone(DriverSession& session) {
  if (session.Link.Port)
    return;
  auto port = std::make_unique<TicdDevicePort>();
  // After the USB port reopened a lost device it re-synchronises the ICD with it.
  SetReconnectHook(*port, session.SettingsFile, [&session] { CheckLink(session.Link); });
  session.Link.Port = std::move(port);
}

uint32_t LinkBaud(const DriverSession& session) {
  return static_cast<uint32_t>(session.BaudRate);
}

// The device index the PORT setting chooses among the listed devices.
int ChosenDevice(const DriverSession& session, const std::vector<TethraDeviceRecord>& list,
                 ConnectForm form) {
  const std::string& setting = session.PortSetting;
  const auto serialOf = [](const TethraDeviceRecord& record) {
    return std::string(reinterpret_cast<const char*>(record.serialNumber) + 1,
                       record.serialNumber[0]);
  };
  const auto hash = setting.find('#');
  const auto indexOfSerial = [&](int none) {
    const std::string wanted = setting.substr(hash + 1);
    for (const TethraDeviceRecord& record : list) {
      if (serialOf(record) == wanted)
        return static_cast<int>(record.deviceIndex);
    }
    return none;
  };
  if (form == ConnectForm::Newer) {
    if (hash != std::string::npos)
      return indexOfSerial(0);
    const int k = PortNumberOfSetting(setting);
    if (k >= 0 && k < static_cast<int>(list.size()))
      return static_cast<int>(list[static_cast<size_t>(k)].deviceIndex);
    return 0;
  }
  // The older call takes a number from 1 to 9 as the device index itself.
  int k = 0;
  if (hash != std::string::npos)
    k = indexOfSerial(0);
  else if (!setting.empty())
    k = static_cast<unsigned char>(setting.back()) - '0';
  if (k >= 1 && k <= 9)
    return k;
  return list.empty() ? 0 : static_cast<int>(list.front().deviceIndex);
}

// Opens the USB device the settings choose; false with the message when it does not open.
bool OpenUsbPort(DriverSession& session, ConnectForm form, const MsgRef& msg) {
  ReadConnectionSettings(session);
  TicdDevicePort& port = IcdPort(session);
  if (port.IsOpen())
    port.Close();
  port.SetBaudRate(LinkBaud(session));
  SetLatencyTimer(port, session.LatencyTimerMs);
  session.LinkSettings = {.reserved = 0, .baudRate = LinkBaud(session), .flag = 0};
  std::vector<TethraDeviceRecord> list;
  GetDeviceInfo(list);
  const int device = ChosenDevice(session, list, form);
  // Only the newer call keeps its list for the options; the older one uses a list of its own.
  if (form == ConnectForm::Newer)
    session.DeviceList = std::move(list);
  OpenByIndex(port, device);
  if (!port.IsOpen()) {
    msg.Write(texts::kUsbPortNotOpened + LastD2XXErrorText());
    return false;
  }
  return true;
}

// Opens the COM port the settings name; false with the message when it cannot be opened.
bool OpenComPort(DriverSession& session, const MsgRef& msg) {
  ReadConnectionSettings(session);
  const int number = PortNumberOfSetting(session.PortSetting);
  session.LinkSettings = {
      .reserved = static_cast<uint32_t>(number), .baudRate = LinkBaud(session), .flag = 0};
  TicdDevicePort& port = IcdPort(session);
  port.Close();
  try {
    SetPortNumber(port, number);
  } catch (const std::exception&) {
    msg.Write(texts::kComPortMissing);
    return false;
  }
  port.Close();
  WaitMs(kBeforeOpenMs);
  try {
    port.Open();
  } catch (const TComException& error) {
    msg.Write(error.Message());
    return false;
  } catch (const std::exception&) {
    msg.Write(texts::kComPortNotOpened);
    return false;
  }
  return true;
}

// An ICD that did not answer the vendor protocol may run the Microchip firmware.
bool ConnectMicrochipFirmware(DriverSession& session, const MsgRef& msg) {
  session.ProcessorText.clear();
  try {
    MCChangeBaud(session.Link, kMCBaud);
    MCInitICD(session.Link, kMCReplyMs);
    session.Link.IcdFirmwareText =
        texts::kMcFirmwareLabel + MCReadFirmwareVersion(session.Link, kMCReplyMs);
    return true;
  } catch (const EICDCannotChangeBaudRate&) {
    msg.Write(texts::kCannotDetectIcdType);
  } catch (const EICDnoresponse&) {
    msg.Write(texts::kNoIcdResponseCheckPower);
  } catch (const EICDException& error) {
    msg.Write(error.Message());
  }
  return false;
}

bool ConnectIdentified(DriverSession& session, ConnectForm form, const MsgRef& msg) {
  const TOutcomeTexts& texts = OutcomeTexts(form);
  switch (session.Link.ConnectionState) {
    case VendorFirmware:
    case Hawk:
    case SlotLoader:
    case GangLoader: {
      const ConnectOutcome outcome = ConnectIcd(session, form);
      if (outcome.message)
        msg.Write(*outcome.message);
      // The link runs no faster than the loader takes.
      if (const TLoaderBase* loader = SlotLoaderInUse(session.Link);
          loader != nullptr && session.BaudRate > static_cast<int32_t>(loader->MaxBaudRate())) {
        session.BaudRate = static_cast<int32_t>(loader->MaxBaudRate());
        session.LinkSettings.baudRate = loader->MaxBaudRate();
      }
      return outcome.ok;
    }
    case FirmwareReloadNeeded:
      session.Link.IcdFirmwareText = texts::kUnknown;
      msg.Write(texts.reload);
      return true;
    case BootloaderWaiting:
      session.Link.IcdFirmwareText = texts::kUnknownNew;
      msg.Write(texts.bootloader);
      return true;
    case BadResponse:
      msg.Write(texts.badResponse);
      return false;
    default:
      if constexpr (kUsbBuild) {
        msg.Write(texts.noResponse);
        return false;
      }
      return ConnectMicrochipFirmware(session, msg);
  }
}

}  // namespace

bool EstablishCommunication(DriverSession& session, const std::string& settingsFile,
                            ConnectForm form, const MsgRef& msg) {
  session.Link.IcdBootloaderSeen = false;
  session.Link.HawkBootloaderSeen = false;
  session.SettingsFile = settingsFile;
  const GuardedOperation operation{.name = kEstablishName, .requireLink = false};
  return RunGuarded(session, operation, msg, [&] {
    CreatePortWhenNone(session);
    const bool opened = kUsbBuild ? OpenUsbPort(session, form, msg) : OpenComPort(session, msg);
    if (!opened)
      return false;
    session.Link.ConnectionState = IdentifyIcd(session);
    if constexpr (!kUsbBuild)
      SleepMs(1);
    return ConnectIdentified(session, form, msg);
  });
}

bool Disconnect(DriverSession& session, const MsgRef& msg) {
  if (!session.Link.Port)
    return true;
  const GuardedOperation operation{.name = "DBG_DISCONNECT", .requireLink = false};
  return RunGuarded(session, operation, msg, [&] {
    session.Link.Port->SetDTR(false);
    if (session.Link.Port->IsOpen())
      session.Link.Port->Close();
    SleepMs(kDisconnectSettleMs);
    session.Link.DropPort();
    return true;
  });
}

bool IcdReset(DriverSession& session, const MsgRef& msg) {
  return RunGuarded(session, {.name = "DBG_ICD_RESET"}, msg, [&] {
    ResetICD(session.Link);
    return true;
  });
}

bool TestIcd(DriverSession& session, const MsgRef& msg) {
  const GuardedOperation operation{
      .name = "DBG_TEST_ICD", .kind = IsDebugCapableKind, .prefix = texts::kIcdTestFailed};
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    ReportFirmwareVersion(session.Link);
    TestRS232Link(session.Link, kLinkTestMs);
    return true;
  });
}

bool TestIcd1(DriverSession& session, uint8_t* firmwareText, int32_t capacity, const MsgRef& msg) {
  const GuardedOperation operation{
      .name = "DBG_TEST_ICD1", .kind = IsDebugCapableKind, .prefix = texts::kIcdTestFailed};
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    const char* label = nullptr;
    switch (session.Link.ConnectionState) {
      case VendorFirmware:
        label = texts::kVyxFirmwareLabel;
        break;
      case Hawk:
        label = texts::kHawkFirmwareLabel;
        break;
      case SlotLoader:
        label = texts::kFerryFirmwareLabel;
        break;
      default:
        break;  // a gang loader reports no version here
    }
    if (label != nullptr) {
      WriteShortText(firmwareText, capacity, label + ReportFirmwareVersion(session.Link));
    } else {
      ReportFirmwareVersion(session.Link);
    }
    TestRS232Link(session.Link, kLinkTestMs);
    return true;
  });
}

bool TestComm(DriverSession& session, int32_t portNumber, const MsgRef& msg) {
  return RunGuarded(session, {.name = "DBG_TEST_COMM"}, msg, [&] {
    int32_t port = portNumber;
    if (!kUsbBuild && port == -1)
      port = ComPortNumber(IcdPort(session));
    const TCommunicationReport report = RunCommunicationTest(session, port);
    msg.Write(report.text);
    return report.ok;
  });
}

bool GetIcdInfo(const DriverSession& session, TethraIcdInfo* info) {
  if (info == nullptr)
    return false;
  uint8_t* bytes = info->bytes;
  std::memset(bytes, 0, TETHRA_ICD_INFO_SIZE);
  const uint32_t size = TETHRA_ICD_INFO_SIZE;
  std::memcpy(bytes, &size, sizeof size);  // little-endian, as the host reads it
  if constexpr (!kUsbBuild)
    return false;
  if (!session.Link.Port || !session.Link.Port->IsOpen())
    return false;
  WriteShortText(bytes + 8, 32, session.Link.IcdFirmwareText);
  const auto& port = static_cast<const TicdDevicePort&>(*session.Link.Port);
  WriteShortText(bytes + 41, kShortTextMax, UsbDeviceDescription(port));
  if (TLoaderBase* loader = SlotLoaderInUse(session.Link)) {
    const uint32_t slotDevice = 1;
    std::memcpy(bytes + 4, &slotDevice, sizeof slotDevice);
    const TLoaderInfo record = loader->Commands().Info();
    std::memcpy(bytes + kLoaderInfoOffset, &record, sizeof record);
    return true;
  }
  bytes[304] = session.Link.FirmwareMajor;
  bytes[305] = session.Link.FirmwareMinor;
  bytes[306] = session.Link.HardwareRevision;
  return true;
}

bool SetSlot(DriverSession& session, int32_t slot, const MsgRef& msg) {
  if (!session.Link.Port || !session.Link.Port->IsOpen())
    return false;
  TLoaderBase* loader = SlotLoaderInUse(session.Link);
  if (loader == nullptr) {
    msg.Write(texts::kSlot + std::to_string(slot) + texts::kNoSlotLoader);
    return false;
  }
  if (slot < 0 || slot > loader->Commands().Info().slotCount) {
    msg.Write(texts::kSlot + std::to_string(slot) + texts::kSlotNotPresent);
    return false;
  }
  try {
    loader->SelectSlotFromRecord(static_cast<uint8_t>(slot));
  } catch (const std::exception& error) {
    msg.Write(MessageOf(error));
    return false;
  }
  msg.Write("");
  return true;
}

}  // namespace tethra
