#include "driver/interface/identify.h"

#include <iterator>

#include "common/hextext.h"
#include "driver/link/FerryU.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxgreeting.h"
#include "driver/link/vyxll.h"
#include "driver/targets/getpic.h"
#include "platform/clock.h"
#include "platform/diagnostics.h"

namespace tethra {

namespace {

constexpr int kSettleAfterResetMs = 900;
constexpr int kNewerBaudChangeMs = 2000;
constexpr int kOlderBaudChangeMs = 1000;
// The loader's master needs a moment before its firmware start, and its slaves after it.
constexpr int kBeforeLoaderStartMs = 1000;
constexpr int kAfterLoaderStartMs = 3500;

constexpr TDiagnostics kDiag("identify");

// In the order of the ConnectionState numbers.
const char* ConnectionStateName(uint8_t state) {
  static const char* const kNames[] = {"no response",
                                       "vendor firmware",
                                       "firmware reload needed",
                                       "bad response",
                                       "Hawk",
                                       "bootloader waiting",
                                       "slot loader",
                                       "gang loader"};
  return state < std::size(kNames) ? kNames[state] : "unknown";
}

uint8_t Decided(uint8_t state, const std::string& because) {
  kDiag.Info("the ICD counts as " + std::string(ConnectionStateName(state)) + ": " + because);
  return state;
}

// ProcessorText := the detected target's name. Whatever stops the detection (a chip database
// that cannot be read included) only leaves its text for the message.
void NameDetectedTarget(DriverSession& session, ConnectOutcome& outcome) {
  std::string detection;
  try {
    if (TFPIC* target =
            TGetPic::Instance().DetectTarget(session.Link, session.Detection, false, detection))
      session.ProcessorText = target->GetChipName();
    else
      outcome.message = detection;
  } catch (const std::exception& error) {
    outcome.message = MessageOf(error);
  }
}

// Capability words 1 and 2 of the host's software-support record, both set by a host that
// declared what it supports.
bool HostDeclaredSupport(const SoftwareSupportInfo& info) {
  auto word = [&](size_t offset) {
    return uint32_t(info[offset]) | uint32_t(info[offset + 1]) << 8 |
           uint32_t(info[offset + 2]) << 16 | uint32_t(info[offset + 3]) << 24;
  };
  return word(8) != 0 && word(12) != 0;
}

// The loader's firmware is started; a loader whose firmware (or a slave's) cannot start is left
// for a firmware update, and the connection stands.
bool StartSlotLoader(DriverSession& session, ConnectOutcome& outcome) {
  TLoaderBase& loader = AttachSlotLoader(session.Link, SlotLoader);
  const TLoaderInfo info = loader.GetInfo();
  session.Link.IcdFirmwareText = texts::kFerryFirmwareLabel + std::to_string(info.greeting[0]) +
                                 "." + std::to_string(info.greeting[1]);
  SleepMs(kBeforeLoaderStartMs);
  try {
    loader.StartFirmware();
  } catch (const std::exception& error) {
    Decided(FirmwareReloadNeeded, MessageOf(error));
    session.Link.ConnectionState = FirmwareReloadNeeded;
    session.Link.IcdBootloaderSeen = true;
    session.Link.IcdFirmwareText = texts::kUnknown;
    outcome.message = texts::kReloadFirmwareDot;
    return false;
  }
  SleepMs(kAfterLoaderStartMs);
  return true;
}

}  // namespace

std::string MessageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error))
    return own->Message();
  return error.what();
}

uint8_t IdentifyIcd(DriverSession& session) {
  try {
    // A host that did not say which software it supports gets a loader in its
    // maximum-compatibility mode.
    session.Link.LoaderCompatibility = !HostDeclaredSupport(session.SoftwareSupport);
    ResetICD(session.Link);
    WaitMs(kSettleAfterResetMs);
    // A loader already attached read its greeting as it was reset.
    if (SlotLoaderInUse(session.Link) != nullptr)
      return Decided(SlotLoader, "the slot loader is attached");
    const uint8_t greeting = WaitForGreeting(session.Link);
    return Decided(ConnectionStateForGreeting(greeting), "greeting " + UpperHex(greeting, 2));
  } catch (const EICDException& error) {
    return Decided(ConnectionStateForGreetingFailure(), error.Message());
  }
}

ConnectOutcome ConnectIcd(DriverSession& session, ConnectForm form) {
  ConnectOutcome outcome;
  try {
    if (!session.Link.Port)
      throw EICDException(texts::kNoCommunication);
    session.Link.Port->PurgeInput();
    session.Detection.JSeriesMode = false;
    if (session.Link.ConnectionState == VendorFirmware) {
      session.Link.IcdFirmwareText = texts::kVyxFirmwareLabel + ReportFirmwareVersion(session.Link);
    } else if (session.Link.ConnectionState == Hawk && session.Link.HawkBootloaderSeen) {
      session.Link.IcdFirmwareText =
          texts::kHawkFirmwareLabel + ReportFirmwareVersion(session.Link);
    } else if (session.Link.ConnectionState == SlotLoader && form == ConnectForm::Newer) {
      if (!StartSlotLoader(session, outcome))
        return outcome;
    }
    ChangeBaudRate(session.Link, session.LinkSettings.baudRate,
                   form == ConnectForm::Newer ? kNewerBaudChangeMs : kOlderBaudChangeMs);
    session.ProcessorText.clear();
    // The older call names the target that detection finds; a target that is not found leaves
    // the name empty and the detection's text in the message, and the connection stands.
    if (form == ConnectForm::Older && session.Link.ConnectionState == VendorFirmware)
      NameDetectedTarget(session, outcome);
  } catch (const std::exception& error) {
    outcome.ok = false;
    outcome.message = MessageOf(error);
    session.Link.DropPort();
  }
  return outcome;
}

}  // namespace tethra
