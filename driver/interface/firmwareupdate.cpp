#include "driver/interface/firmwareupdate.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "driver/interface/connection.h"
#include "driver/interface/guardedop.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/mccommands.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/fmcicd.h"
#include "driver/targets/ftethra.h"
#include "driver/targets/getpic.h"
#include "driver/targets/slavefirmware.h"
#include "platform/applicationinfo.h"

namespace tethra {

namespace {

constexpr const char* kUpdateName = "DBG_UPDATE_FIRMWARE";
constexpr int kBootloaderSettleMs = 1000;
constexpr int kStartReloadTimeoutMs = 1000;

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool IsBootloaderImage(const std::string& path) {
  return LowerCase(FileNameWithoutFolder(path)) == kBootloaderImageName;
}

std::string Trimmed(const std::string& line) {
  const auto blank = [](unsigned char c) { return c <= ' '; };
  const auto first = std::find_if_not(line.begin(), line.end(), blank);
  const auto last = std::find_if_not(line.rbegin(), line.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

// The file's last text line, trimmed; false when the file cannot be read.
bool LastLine(const std::string& path, std::string& last) {
  std::ifstream in(path, std::ios::binary);
  if (!in || std::filesystem::is_directory(path))
    return false;
  std::string line;
  last.clear();
  while (std::getline(in, line))
    last = Trimmed(line);
  return true;
}

// Resets the unit and waits for its bootloader's greeting, twice at most.
void ResetIntoBootloader(DriverSession& session, uint8_t (*waitForGreeting)(TIcdLink&),
                         const char* failureText) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      ResetICD(session.Link);
      WaitMs(kBootloaderSettleMs);
      waitForGreeting(session.Link);
      return;
    } catch (const EICDException&) {
      // Once more, then give up.
    }
  }
  throw EICDVYXBadRsp(failureText);
}

bool HawkBootloaderRuns(const DriverSession& session) {
  const uint8_t state = session.Link.ConnectionState;
  return (IsHawkOrSlotKind(state) || state == BootloaderWaiting) && session.Link.HawkBootloaderSeen;
}

bool IcdBootloaderRuns(const DriverSession& session) {
  const uint8_t state = session.Link.ConnectionState;
  return (state == VendorFirmware || state == BootloaderWaiting) && session.Link.IcdBootloaderSeen;
}

void BringUpBootloader(DriverSession& session) {
  const uint8_t state = session.Link.ConnectionState;
  if (IsHawkOrSlotKind(state) || (state == BootloaderWaiting && session.Link.HawkBootloaderSeen))
    ResetIntoBootloader(session, WaitForHawkBootloader, texts::kCannotResetHawkText);
  else if (IcdBootloaderRuns(session))
    ResetIntoBootloader(session, WaitForICDBootloader, texts::kCannotResetIcdText);
}

void StartUpdatedFirmware(DriverSession& session) {
  if (HawkBootloaderRuns(session) || IcdBootloaderRuns(session)) {
    StartFirmware(session.Link);
    CheckLink(session.Link);
  }
}

// Steps that may raise; false with message for the failures the update reports itself.
bool RunUpdate(DriverSession& session, const std::string& path, const TProgress& progress,
               std::string& message) {
  const uint8_t state = session.Link.ConnectionState;
  if (state == NoResponse) {
    try {
      MCSync(session.Link);
    } catch (const EICDException&) {
      // The write sequences find out whether the ICD answers.
    }
  } else if (state != BootloaderWaiting) {
    CheckLink(session.Link);
  }
  // A slot loader's master restarts into its own loader when it is handed the image.
  TLoaderBase* const loader = SlotLoaderInUse(session.Link);
  if (loader == nullptr)
    BringUpBootloader(session);

  TFPIC* target = TGetPic::Instance().IcdTargetFor(session.Link, state);
  auto* const firmware = dynamic_cast<TFTETHRA*>(target);
  if (firmware != nullptr) {
    std::string last;
    if (!LastLine(path, last)) {
      message = texts::kCouldNotOpenFile + path;
      return false;
    }
    firmware->Pic18 = UpperCase(last).find("PIC18") != std::string::npos;
  }
  if (target == nullptr) {
    message = texts::kNoFirmwareTargetText;
    return false;
  }
  std::string trailer;
  LoadHexDirect(*target, path, trailer, message);
  if (!message.empty())
    return false;
  if (loader != nullptr) {
    if (firmware == nullptr) {
      message = texts::kNoFirmwareTargetText;
      return false;
    }
    if (!DownloadMasterFirmware(*loader, *firmware, progress, IsBootloaderImage(path))) {
      message = texts::kMasterUpdateInCompatibility;
      return false;
    }
    return true;
  }
  target->DownloadDefault(progress, !IsBootloaderImage(path), true, true);
  StartUpdatedFirmware(session);
  return true;
}

// The bootloader image must go in first: the ICD runs the Microchip firmware and the file is
// something else that can be loaded.
bool NeedsBootloaderImageFirst(const DriverSession& session, const std::string& fileName) {
  if (session.Link.ConnectionState != NoResponse || IsBootloaderImage(fileName))
    return false;
  TFMCICD probe;
  std::string trailer, error;
  LoadHexDirect(probe, fileName, trailer, error);
  return error.empty();
}

// Takes the command lock whether or not it is free.
void TakeCommand(DriverSession& session) {
  session.CurrentCommandName = kUpdateName;
  session.CommandInProgress = true;
}

// Loads the bootloader image through the Microchip firmware, connects to the bootloader that then
// greets, and updates it with the file. Each stage runs as an export of its own, so the lock is
// given up around it and taken back afterwards.
bool TwoStageUpdate(DriverSession& session, const std::string& fileName, const TProgress& progress,
                    const MsgRef& msg) {
  LeaveCommand(session);
  const bool loaded = UpdateFirmwareExport(session, BootloaderImagePath(), progress, msg);
  TakeCommand(session);
  if (!loaded)
    return false;
  LeaveCommand(session);
  EstablishCommunication(session, session.SettingsFile, ConnectForm::Older, msg);
  TakeCommand(session);
  if (session.Link.ConnectionState == NoResponse) {
    // Another round would load the bootloader image again, and again.
    msg.Write(texts::kStillMicrochipText);
    return false;
  }
  LeaveCommand(session);
  return UpdateFirmwareExport(session, fileName, progress, msg);
}

}  // namespace

std::string BootloaderImagePath() {
  const std::filesystem::path host(TApplicationInfo::Instance().ExeName());
  return (host.parent_path() / kBootloaderImageName).string();
}

bool UpdateFirmware(DriverSession& session, const std::string& path, const TProgress& progress,
                    std::string& message) {
  message.clear();
  try {
    return RunUpdate(session, path, progress, message);
  } catch (const ESlaveFirmFirmwareNeedsReloading&) {
    // The new master firmware runs; a slave's firmware is what must be reloaded next.
    message.clear();
    return true;
  } catch (const EICDException& error) {
    message = error.Message();
  }
  return false;
}

bool UpdateFirmwareExport(DriverSession& session, const std::string& fileName,
                          const TProgress& progress, const MsgRef& msg) {
  return RunGuarded(session, GuardedOperation{.name = kUpdateName}, msg, [&] {
    if (NeedsBootloaderImageFirst(session, fileName))
      return TwoStageUpdate(session, fileName, progress, msg);
    std::string message;
    const bool updated = UpdateFirmware(session, fileName, progress, message);
    if (!message.empty())
      msg.Write(message);
    return updated;
  });
}

bool UpdateSlaveFirmwareExport(DriverSession& session, const std::string& fileName, uint8_t mask,
                               const TProgress& progress, const MsgRef& msg) {
  return RunGuarded(session, GuardedOperation{.name = "DBG_UPDATE_SLAVE_FW"}, msg, [&] {
    const uint8_t state = session.Link.ConnectionState;
    // An ICD that answers nothing takes the ICD firmware update, as DBG_UPDATE_FIRMWARE does.
    if (state == NoResponse && NeedsBootloaderImageFirst(session, fileName)) {
      LeaveCommand(session);
      const bool updated = UpdateFirmwareExport(session, fileName, progress, msg);
      TakeCommand(session);
      return updated;
    }
    if (state != NoResponse && state != BootloaderWaiting) {
      try {
        CheckLink(session.Link);
      } catch (const EICDException& error) {
        msg.Write(error.Message());
        return false;
      }
    }
    TLoaderBase* loader = SlotLoaderInUse(session.Link);
    std::unique_ptr<TpicSlaveBootLoaderChip> target = SlotLoaderTarget(session.Link);
    if (loader == nullptr || !target) {
      msg.Write(texts::kNoFirmwareTargetText);
      return false;
    }
    std::string last;
    if (!LastLine(fileName, last)) {
      msg.Write(texts::kCouldNotOpenFile + fileName);
      return false;
    }
    target->Pic18 = UpperCase(last).find("PIC18") != std::string::npos;
    std::string trailer, error;
    LoadHexDirect(*target, fileName, trailer, error);
    if (!error.empty()) {
      msg.Write(error);
      return false;
    }
    DownloadSlaveFirmware(*loader, mask, *target, progress);
    return true;
  });
}

bool StartBootloader(DriverSession& session, const MsgRef& msg) {
  const GuardedOperation operation{
      .name = "DBG_START_BOOTLOADER",
      .kind = [](uint8_t state) { return state == VendorFirmware; },
  };
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    StartFirmwareReload(session.Link, kStartReloadTimeoutMs);
    return true;
  });
}

}  // namespace tethra
