#include "driver/interface/download.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>

#include "common/asciicase.h"
#include "driver/interface/debugworker.h"
#include "driver/interface/guardedop.h"
#include "driver/interface/programmingflow.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/mccommands.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/coff_dump.h"
#include "driver/targets/debugcapable.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/fmctarget.h"
#include "driver/targets/getpic.h"
#include "driver/targets/hexloader.h"

namespace tethra {

namespace {

// The loader registry decides the file kind, so that the extensions stay listed in one place.
bool IsCoffFile(const std::string& fileName) {
  return std::dynamic_pointer_cast<TCoffFileLoader>(
             TGetFileLoader::Instance().FindLoader(fileName)) != nullptr;
}

// The chip a file says it is for: a COFF file's processor, else a HEX file's trailing comment.
// False with the reason in failure when the COFF file cannot be read.
bool DeclaredChip(const std::string& fileName, std::string& name, std::string& failure) {
  if (!IsCoffFile(fileName)) {
    name = ReadHexTrailer(fileName);
    return true;
  }
  TCoff2 coff;
  try {
    coff.Load(fileName);
  } catch (const std::exception&) {
    failure = texts::kBadCoffFile + fileName;
    return false;
  }
  name = coff.ChipFound() ? coff.ChipRecord().Name() : std::string();
  return true;
}

// Whether the ICD's firmware supports the family of the chip a file declares; without the ICD's
// answer it counts as supported.
bool FirmwareSupportsChip(DriverSession& session, const std::string& declared) {
  if (declared.empty())
    return true;
  try {
    const FamilySet families = GetSupportedTargetFamily(session.Link);
    const std::string upper = tethra::AsciiUpper(declared);
    if (upper.find("PIC16") != std::string::npos)
      return families.Overlaps(FamiliesOf(IcdFamily::Pic16));
    if (upper.find("PIC18") != std::string::npos)
      return families.Overlaps(FamiliesOf(IcdFamily::Pic18));
    if (upper.find("DSPIC") != std::string::npos)
      return families.Overlaps(FamiliesOf(IcdFamily::Dspic));
  } catch (const EICDException&) {
    // Without the ICD's answer the file's chip counts as supported.
  }
  return true;
}

// What a download says when no target was found.
std::string NoTargetText(DriverSession& session, const std::string& fileName,
                         const std::string& detection) {
  if (!TGetPic::Instance().UnsupportedChip().empty())
    return detection;
  std::string declared, failure;
  if (!DeclaredChip(fileName, declared, failure))
    return failure;
  if (FirmwareSupportsChip(session, declared))
    return texts::kNotDetectedShort;
  return texts::kFirmwareLacksFamily + declared.substr(0, 5) + texts::kTargetChips;
}

// Writes the image for debugging: program memory and EEPROM first, then the debug executive and
// the vector that leads to it, so that a reset into the debugger finds its executive in place.
void WriteForDebugging(TDebugCapable& target, const TProgress& progress) {
  target.Download(progress, true, true, 98, 51, 50, 0, true);
  target.DownloadDebugExecutive(progress, true, 100, 100, 100, 99, true);
}

// The steps between loading the file and the end of the session. A download for debugging is
// made only where the configuration leaves the debugging logic on and the chip has the debug
// executive; otherwise the image is written as for running, and the flag tells the host so.
bool WriteLoadedImage(TFPIC& target, uint8_t* debugDownload, const TProgress& progress,
                      bool eraseFlag) {
  const TChipRecord& record = target.GetChipRecord();
  target.ApplyReservedBits();
  if (record.DebugInfoKey() != 0 && *debugDownload != 1)
    target.ForceNoDebug();
  if (*debugDownload == 1 && !record.NeedsHeaderBoard())
    *debugDownload = target.DebugFuseEnabled() ? 1 : 0;
  target.PreserveFactoryConfig();
  target.SaveCalibration();
  auto* debuggable = dynamic_cast<TDebugCapable*>(&target);
  if (*debugDownload != 0 && debuggable != nullptr && debuggable->HasDebuggingLayer()) {
    WriteForDebugging(*debuggable, progress);
    *debugDownload = 1;
  } else {
    *debugDownload = 0;
    target.DownloadDefault(progress, true, eraseFlag, true);
  }
  target.RestoreCalibration();
  target.WriteConfiguration();
  return true;
}

// Firmware before version 2 does not tell a PIC18's debug logic whether the peripherals stop
// with the program: after the download the host's choice goes into bit 6 of the register at
// 0xFD4, read and written as the RAM exports do. A failure only leaves its text in msg: the chip
// is programmed.
constexpr uint16_t kPeripheralHaltRegister = 0xFD4;
constexpr uint8_t kPeripheralHaltBit = 0x40;
constexpr uint8_t kPeripheralHaltFirmware = 2;

void SetPeripheralHalt(DriverSession& session, const MsgRef& msg) {
  TFPIC* current = TGetPic::Instance().CurrentTarget();
  if (current == nullptr ||
      tethra::AsciiUpper(current->GetChipName()).find("PIC18") == std::string::npos ||
      session.Link.FirmwareMajor >= kPeripheralHaltFirmware)
    return;
  const auto worker = [&](const char* prefix, const std::function<void(TDebugCapable&)>& body) {
    if (!LinkChecked(session, msg, texts::kCommunicationFailed))
      return false;
    TDebugCapable* target = DebuggingLayerOf(TGetPic::Instance().CurrentTarget());
    if (target == nullptr) {
      msg.Write(texts::kNoDebugSupportContact);
      return false;
    }
    return RunConverting(prefix, msg, [&] {
      body(*target);
      return true;
    });
  };
  std::string value;
  if (!worker(texts::kReadRamFailed, [&](TDebugCapable& target) {
        target.ReadDataMemory(kPeripheralHaltRegister, 1, value);
      }))
    return;
  uint8_t byte = static_cast<uint8_t>(value.empty() ? 0 : value[0]);
  byte = static_cast<uint8_t>(session.HaltPeripherals ? (byte | kPeripheralHaltBit)
                                                      : (byte & ~kPeripheralHaltBit));
  worker(texts::kWriteRamFailed, [&](TDebugCapable& target) {
    target.WriteDataMemory(
        memdata{.Address = kPeripheralHaltRegister, .Data = std::string(1, char(byte))});
  });
}

bool VendorDownload(DriverSession& session, const std::string& fileName, uint8_t* debugDownload,
                    const TProgress& progress, const MsgRef& msg, bool eraseFlag) {
  const ProgrammingFlow flow{
      .notDetected =
          [&](const std::string& detection) { return NoTargetText(session, fileName, detection); },
      .end = SessionEnd::VoltageOffReported};
  const bool written = RunProgrammingFlow(session, flow, msg, [&](TFPIC& target) {
    return LoadFileInto(target, fileName, session.WarningCallback, msg) &&
           WriteLoadedImage(target, debugDownload, progress, eraseFlag);
  });
  if (written)
    SetPeripheralHalt(session, msg);
  return written;
}

// The Microchip firmware's write sequences end with the download; only a failure or a cancel
// leaves one open for the session guard to close.
bool MicrochipDownload(DriverSession& session, const std::string& fileName, uint8_t* debugDownload,
                       const TProgress& progress, const MsgRef& msg) {
  try {
    MCSync(session.Link);
  } catch (const std::exception&) {
    // The write sequences report an ICD that cannot be reached.
  }
  TFMCTARGET target;
  target.AttachLink(session.Link);
  std::string trailer, error;
  LoadHexDirect(target, fileName, trailer, error);
  if (!error.empty()) {
    msg.Write(error);
    return false;
  }
  if (!HostAcceptsLoad(session.WarningCallback, target.LoadReport, fileName, msg))
    return false;
  *debugDownload = 0;
  try {
    TProgrammingSessionGuard programming(target, session.Link, SessionEnd::LeftByFlow);
    target.DownloadDefault(progress, true, true, true);
    programming.Close(true);
  } catch (const EICDException& failure) {
    msg.Write(failure.Message());
    return false;
  }
  return true;
}

}  // namespace

bool DownloadToTarget(DriverSession& session, const char* exportName, const std::string& fileName,
                      uint8_t* debugDownload, const TProgress& progress, const MsgRef& msg,
                      bool eraseFlag) {
  return RunGuarded(session, GuardedOperation{.name = exportName}, msg, [&] {
    uint8_t ignored = 0;
    uint8_t* flag = debugDownload != nullptr ? debugDownload : &ignored;
    if (session.Link.ConnectionState == NoResponse)
      return MicrochipDownload(session, fileName, flag, progress, msg);
    return VendorDownload(session, fileName, flag, progress, msg, eraseFlag);
  });
}

}  // namespace tethra
