#include "driver/interface/programming.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/pc_chipr.h"
#include "common/pc_coff_def.h"
#include "driver/interface/guardedop.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/supply.h"
#include "driver/targets/fmctarget.h"
#include "driver/link/mccommands.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxll.h"
#include "driver/targets/coff_dump.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/fpic16.h"
#include "driver/targets/getpic.h"
#include "driver/targets/hexloader.h"
#include "driver/targets/verificationresults.h"
#include "driver/link/texts.h"

namespace tethra {

namespace {

// Texts of driver/link/texts.h that this unit names often.
using texts::kBadCoffFile;
using texts::kDebugDownloadUnavailable;
using texts::kEraseModeRefused;
using texts::kForcedChipUnusable;
using texts::kNoTargetText;
using texts::kNotDetectedShort;
using texts::kProgramModeRefused;
using texts::kResultsBufferTooSmall;
using texts::kUnrecognizedFile;

constexpr int kVoltageSettleMs = 500;
constexpr int kSupplySettleMs = 1000;

GuardedOperation Standard(const char* name) {
  return GuardedOperation{.name = name, .kind = IsDebugCapableKind};
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool IsCoffFileName(const std::string& fileName) {
  const std::string extension = Upper(FileExtension(fileName));
  return extension == ".COF" || extension == ".O" || extension == ".OUT";
}

std::string Hex2(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// The target from a fresh detection; none writes the detection's text.
TFPIC* Detect(DriverSession& session, bool keepSession, const MsgRef& msg,
              const char* notFoundText = nullptr) {
  std::string message;
  TFPIC* target = TGetPic::Instance().DetectTarget(session.Link, session.Detection, keepSession, message);
  if (target == nullptr)
    msg.Write(notFoundText != nullptr ? std::string(notFoundText) : message);
  return target;
}

// Runs a flow on a target that detection left in programming access; a failure leaves
// programming mode before it is reported.
template <typename Body>
bool InSession(TFPIC& target, Body body) {
  try {
    return body();
  } catch (...) {
    target.EndSession();
    throw;
  }
}

// Loads the file into the target; false with the reason in msg.
bool LoadInto(TFPIC& target, const std::string& fileName, const MsgRef& msg) {
  const std::shared_ptr<IFileLoader> loader = TGetFileLoader::Instance().FindLoader(fileName);
  if (!loader) {
    msg.Write(kUnrecognizedFile + fileName);
    return false;
  }
  std::string error;
  target.LoadFile(loader, error);
  msg.Write(error);
  return error.empty();
}

// The chip a file says it is for: a COFF file's processor, else a HEX file's trailing comment.
bool DeclaredChip(const std::string& fileName, std::string& name, const MsgRef& msg) {
  if (!IsCoffFileName(fileName)) {
    name = ReadHexTrailer(fileName);
    return true;
  }
  TCoff2 coff;
  try {
    coff.Load(fileName);
  } catch (const std::exception&) {
    msg.Write(kBadCoffFile + fileName);
    return false;
  }
  name = coff.ChipFound() ? coff.ChipRecord().Name() : std::string();
  return true;
}

// What a download says when no target was found.
void ReportNoTarget(DriverSession& session, const std::string& fileName,
                    const std::string& detection, const MsgRef& msg) {
  if (!TGetPic::Instance().UnsupportedChip().empty()) {
    msg.Write(detection);
    return;
  }
  std::string declared;
  if (!DeclaredChip(fileName, declared, msg))
    return;
  bool supported = true;
  if (!declared.empty()) {
    try {
      const FamilySet families = GetSupportedTargetFamily(session.Link);
      const std::string upper = Upper(declared);
      if (upper.find("PIC16") != std::string::npos)
        supported = families.Overlaps(FamiliesOf(IcdFamily::Pic16));
      else if (upper.find("PIC18") != std::string::npos)
        supported = families.Overlaps(FamiliesOf(IcdFamily::Pic18));
      else if (upper.find("DSPIC") != std::string::npos)
        supported = families.Overlaps(FamiliesOf(IcdFamily::Dspic));
    } catch (const EICDException&) {
      // Without the ICD's answer the file's chip counts as supported.
    }
  }
  if (supported) {
    msg.Write(kNotDetectedShort);
    return;
  }
  msg.Write(texts::kFirmwareLacksFamily + declared.substr(0, 5) + texts::kTargetChips);
}

bool VendorDownload(DriverSession& session, const std::string& fileName, uint8_t* debugDownload,
                    const TProgress& progress, const MsgRef& msg, bool eraseFlag) {
  CheckLink(session.Link);
  std::string detection;
  TFPIC* target = TGetPic::Instance().DetectTarget(session.Link, session.Detection, true, detection);
  if (target == nullptr) {
    ReportNoTarget(session, fileName, detection, msg);
    return false;
  }
  return InSession(*target, [&] {
    if (!LoadInto(*target, fileName, msg)) {
      target->EndSession();
      return false;
    }
    const TChipRecord& record = target->GetChipRecord();
    target->ApplyReservedBits();
    if (record.DebugInfoKey() != 0 && *debugDownload != 1)
      target->ForceNoDebug();
    if (*debugDownload == 1 && !record.NeedsHeaderBoard())
      *debugDownload = target->DebugFuseEnabled() ? 1 : 0;
    if (*debugDownload != 0 && !target->HasDebuggingLayer()) {
      target->EndSession();
      msg.Write(kDebugDownloadUnavailable);
      return false;
    }
    target->PreserveFactoryConfig();
    target->SaveCalibration();
    target->DownloadDefault(progress, true, eraseFlag, true);
    target->RestoreCalibration();
    target->WriteConfiguration();
    ProgrammingVoltageOff(session.Link);
    return true;
  });
}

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
  *debugDownload = 0;
  try {
    target.DownloadDefault(progress, true, true, true);
  } catch (const EICDException& failure) {
    target.EndSession();
    msg.Write(failure.Message());
    return false;
  }
  return true;
}

std::string JoinedHex(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0)
      text += '\t';
    text += Hex2(static_cast<uint8_t>(bytes[i]));
  }
  return text;
}

std::string FuseDescription(const TChipRecord& record, const std::string& bytes) {
  std::string text;
  for (size_t w = 0; w + 1 < bytes.size(); w += 2) {
    const uint16_t value = static_cast<uint16_t>(static_cast<uint8_t>(bytes[w]) |
                                                 static_cast<uint8_t>(bytes[w + 1]) << 8);
    text += DescribeConfigWord(record, static_cast<int>(w / 2 + 1), value);
  }
  std::replace(text.begin(), text.end(), ' ', '\t');
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

TProgress ProgressOf(TethraProgressCallback callback) {
  if (callback == nullptr)
    return nullptr;
  return [callback](int32_t position, bool cancelable, const std::string& text) {
    uint8_t shortText[TETHRA_SHORTTEXT_SIZE] = {};
    WriteShortText(shortText, kShortTextMax, text);
    return callback(position, cancelable ? 1 : 0, shortText) != 0;
  };
}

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

bool VerifyHexFile(DriverSession& session, const std::string& fileName, const TProgress& progress,
                   const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_VERIFY_HEX_FILE"), msg, [&] {
    CheckLink(session.Link);
    TFPIC* target = Detect(session, true, msg);
    if (target == nullptr)
      return false;
    return InSession(*target, [&] {
      if (!LoadInto(*target, fileName, msg)) {
        target->EndSession();
        return false;
      }
      target->ForceNoDebug();
      target->ApplyReservedBits();
      target->PreserveFactoryConfig();
      target->VerifyDefault(progress, true, true, true);
      target->EndSession();
      return true;
    });
  });
}

bool GetVerificationResults(DriverSession& session, char* buffer, int32_t bufferSize,
                            int32_t* needed, uint8_t* text) {
  if (!IsDebugCapableKind(session.Link.ConnectionState)) {
    WriteShortText(text, kShortTextMax, texts::kUnsupportedKind);
    return false;
  }
  TVerificationResults& results = TVerificationResults::Instance();
  const std::string report = results.Report();
  const int32_t size = static_cast<int32_t>(report.size()) + (report.empty() ? 0 : 1);
  if (needed != nullptr)
    *needed = size;
  if (buffer == nullptr)
    return true;
  if (size > bufferSize) {
    WriteShortText(text, kShortTextMax, kResultsBufferTooSmall);
    return false;
  }
  if (!report.empty()) {
    std::memcpy(buffer, report.data(), report.size());
    buffer[report.size()] = '\0';
  }
  results.Clear();
  return true;
}

bool EraseChip(DriverSession& session, uint8_t eraseKind, const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_ERASE_CHIP"), msg, [&] {
    TFPIC* target = Detect(session, true, msg);
    if (target == nullptr)
      return false;
    return InSession(*target, [&] {
      const bool wide = target->GetChipRecord().Family() == kFamily16Bit;
      const bool bandgap = target->GetChipRecord().KeepsBandgapBits();
      target->SaveCalibration();
      if (bandgap)
        target->ReadConfiguration();
      target->BeginProgramRead(0);
      if (eraseKind == kEraseEverything) {
        EraseTarget(session.Link, kEraseEverything);
        if (!wide) {
          EraseTarget(session.Link, kEraseProgramMemory);
          EraseTarget(session.Link, kEraseDataEeprom);
        }
      } else if ((eraseKind == kEraseProgramMemory || eraseKind == kEraseDataEeprom) && !wide) {
        EraseTarget(session.Link, eraseKind);
      }
      target->RestoreCalibration();
      if (bandgap)
        target->RestoreFactoryConfig();
      ProgrammingVoltageOff(session.Link);
      return true;
    });
  });
}

bool VerifyBlank(DriverSession& session, int32_t region, bool cancelable, const TProgress& progress,
                 const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_VERIFY_BLANK"), msg, [&] {
    CheckLink(session.Link);
    TFPIC* target = Detect(session, true, msg);
    if (target == nullptr)
      return false;
    return InSession(*target, [&] {
      if (region == 1)
        target->FillBlank();
      else if (region == 2)
        target->FillBlankProgram();
      else if (region == 3)
        target->FillBlankEeprom();
      target->VerifyDefault(progress, cancelable, true, true);
      target->EndSession();
      return true;
    });
  });
}

bool ReadConfigurationText(DriverSession& session, uint8_t* rawText, int32_t rawCapacity,
                           uint8_t* fuseText, int32_t fuseCapacity, const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_READ_CONFIGURATION"), msg, [&] {
    CheckLink(session.Link);
    TFPIC* target = Detect(session, true, msg);
    if (target == nullptr)
      return false;
    return InSession(*target, [&] {
      target->ReadConfiguration();
      target->EndSession();
      const std::string& bytes = target->GetConfiguration().Data;
      WriteShortText(rawText, rawCapacity, JoinedHex(bytes));
      WriteShortText(fuseText, fuseCapacity, FuseDescription(target->GetChipRecord(), bytes));
      return true;
    });
  });
}

bool UploadFromTarget(DriverSession& session, const std::string& fileName,
                      const TProgress& progress, const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_UPLOAD_FROM_TARGET"), msg, [&] {
    CheckLink(session.Link);
    TFPIC* target = Detect(session, true, msg, kNotDetectedShort);
    if (target == nullptr)
      return false;
    return InSession(*target, [&] {
      target->ImageName = FileNameWithoutFolder(fileName);
      target->Upload(progress, true, true);
      if (!target->SaveImageAsHex(fileName)) {
        msg.Write(texts::kWriteFileFailed + fileName);
        return false;
      }
      return true;
    });
  });
}

bool CalcChecksum(DriverSession& session, uint16_t* checksum, const TProgress& progress,
                  const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_CALC_CHECKSUM"), msg, [&] {
    CheckLink(session.Link);
    TFPIC* target = Detect(session, true, msg, kNotDetectedShort);
    if (target == nullptr)
      return false;
    return InSession(*target, [&] {
      target->ImageName = texts::kChecksumImage;
      target->Upload(progress, true, false);
      if (checksum != nullptr)
        *checksum = target->ProgramChecksum();
      return true;
    });
  });
}

bool SetEraseMode(DriverSession& session, uint8_t eraseMode, uint8_t programMode,
                  const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_SET_ERASE_MODE"), msg, [&] {
    TGetPic& getPic = TGetPic::Instance();
    TFPIC* target = getPic.CurrentTarget();
    if (target == nullptr)
      return true;
    const ChipAlgorithmTraits& algorithm = TraitsOf(target->GetChipRecord().Algorithm());
    const bool eraseProgramChip = target->GetChipRecord().ThreeVoltProgramming();
    const char* refusal = nullptr;
    if (programMode == kEraseThenProgram) {
      if ((!eraseProgramChip && !algorithm.alwaysErases) || session.Detection.JSeriesMode ||
          algorithm.refusesEraseThenProgram)
        refusal = kProgramModeRefused;
      else if (algorithm.eraseThenProgramNeedsErase && eraseMode == kEraseNever)
        refusal = kEraseModeRefused;
    } else if (programMode == kProgramOnly) {
      if (eraseMode == kEraseNever)
        refusal = kEraseModeRefused;
      else if (algorithm.alwaysErases)
        refusal = kProgramModeRefused;
    } else {
      return true;
    }
    if (refusal != nullptr) {
      msg.Write(refusal);
      return false;
    }
    getPic.SetProgramMode(programMode);
    getPic.SetEraseMode(eraseMode);
    return true;
  });
}

bool SetBurnMode(DriverSession& session, uint8_t burnMode, const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_SET_BURN_MODE"), msg, [&] {
    TGetPic::Instance().SetBurnMode(burnMode);
    return true;
  });
}

bool SetProgrammingVoltage(DriverSession& session, bool on, const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_SET_PROGRAMMING_VOLTAGE"), msg, [&] {
    CheckLink(session.Link);
    if (!on) {
      ProgrammingVoltageOff(session.Link);
    } else if (!session.Detection.JSeriesMode) {
      if (!session.Link.HawkBootloaderSeen)
        SelectProgrammingSupply(session.Link, IcdRevision(session.Link), true);
      WaitMs(kVoltageSettleMs);
      SetTargetROMAccess(session.Link, IcdAlgorithm::Pic16);
    } else {
      SetTargetROMAccess(session.Link, IcdAlgorithm::Pic18FxxJxx);
    }
    return true;
  });
}

bool ForceChip(DriverSession& session, const std::string& chipName, const MsgRef& msg) {
  GuardedOperation operation = Standard("DBG_FORCE_CHIP_ID");
  return RunGuarded(session, operation, msg, [&] {
    const std::string old = session.Detection.ForcedChipName;
    session.Detection.ForcedChipName = chipName;
    if (chipName.empty())
      return true;
    std::string message;
    if (TGetPic::Instance().DetectTarget(session.Link, session.Detection, false, message) == nullptr) {
      session.Detection.ForcedChipName = old;
      msg.Write(kForcedChipUnusable);
      return false;
    }
    return true;
  });
}

bool GetDeviceId(DriverSession& session, uint8_t families, uint8_t* idText, int32_t capacity,
                 const MsgRef& msg) {
  const GuardedOperation operation{
      .name = "DBG_GET_DEVICE_ID", .lock = CommandLock::ReleaseOnly, .kind = IsDebugCapableKind};
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    if (!session.Link.HawkBootloaderSeen && !session.Detection.JSeriesMode)
      SelectProgrammingSupply(session.Link, IcdRevision(session.Link), true);
    WaitMs(kSupplySettleMs);
    const FamilySet requested = FamiliesFromHostSelector(families);
    const TDeviceIdRead& pic18 = session.Detection.JSeriesMode ? kPic18JSeriesIdRead : kPic18IdRead;
    std::string text;
    if (requested.Contains(kFamily14Bit))
      text += "PIC16=" + Hex4(ReadDeviceId(session.Link, kPic16IdRead)) + "\r\n";
    if (requested.Contains(kFamilyPic18))
      text += "PIC18=" + Hex4(ReadDeviceId(session.Link, pic18)) + "\r\n";
    if (requested.Contains(kFamily16Bit))
      text += "DSPIC=" + Hex4(ReadDeviceId(session.Link, kDspicIdRead)) + "\r\n";
    ProgrammingVoltageOff(session.Link);
    WriteShortText(idText, capacity, text);
    return true;
  });
}

bool ReadVdd(DriverSession& session, uint8_t source, double* volts, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_READ_VDD", .lock = CommandLock::ReleaseOnly};
  return RunGuarded(session, operation, msg, [&] {
    double value = 0;
    if (session.Link.ConnectionState == VendorFirmware || session.Link.ConnectionState == SlotLoader) {
      CheckLink(session.Link);
      value = MeasureTargetVdd(session.Link);
    } else if (session.Link.ConnectionState == Hawk) {
      CheckLink(session.Link);
      value = HawkReadTargetVdd(session.Link, source) / 100.0;
    } else {
      msg.Write(texts::kUnsupportedKind);
      return false;
    }
    if (volts != nullptr)
      *volts = value;
    return true;
  });
}

bool TestTarget(DriverSession& session, uint8_t* targetName, int32_t capacity, const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_TEST_TARGET"), msg, [&] {
    try {
      CheckLink(session.Link);
      std::string message;
      TFPIC* target = TGetPic::Instance().DetectTarget(session.Link, session.Detection, false, message);
      if (target == nullptr) {
        msg.Write(session.Detection.ForcedChipName.empty() ? message : std::string(kForcedChipUnusable));
        return false;
      }
      const std::string name = target->GetChipName();
      WriteShortText(targetName, capacity, name);
      if (!session.Detection.ForcedChipName.empty() && name != session.Detection.ForcedChipName) {
        msg.Write(texts::kDifferentChipSelected + name + texts::kWasDetected);
        return false;
      }
      return true;
    } catch (const EICDException& error) {
      msg.Write(texts::kTestTargetFailed + error.Message());
      return false;
    }
  });
}

bool GetTargetName(DriverSession& session, uint8_t* targetName, int32_t capacity, bool keepSession,
                   const MsgRef& msg) {
  return RunGuarded(session, GuardedOperation{.name = "DBG_GET_TARGET_NAME"}, msg, [&] {
    if (session.Link.ConnectionState == NoResponse) {
      WriteShortText(targetName, capacity, "");
      return true;
    }
    if (!IsDebugCapableKind(session.Link.ConnectionState)) {
      msg.Write(texts::kUnsupportedKind);
      return false;
    }
    CheckLink(session.Link);
    std::string message;
    TFPIC* target = TGetPic::Instance().DetectTarget(session.Link, session.Detection, keepSession, message);
    if (target == nullptr) {
      WriteShortText(targetName, capacity, "");
      msg.Write(kNoTargetText);
      return false;
    }
    WriteShortText(targetName, capacity, target->GetChipName());
    return true;
  });
}

bool GetSupportedTargets(DriverSession& session, uint8_t* targets, uint8_t* icdFamilies,
                         const MsgRef& msg) {
  return RunGuarded(session, GuardedOperation{.name = "DBG_GET_SUPPORTED_TARGETS"}, msg, [&] {
    CheckLink(session.Link);
    const FamilySet families = GetSupportedTargetFamily(session.Link);
    if (icdFamilies != nullptr)
      *icdFamilies = IcdAnswerOf(families);
    if (targets != nullptr)
      *targets = HostSelectorOf(families);
    return true;
  });
}

bool SetJSeriesChip(DriverSession& session, bool jSeries, const MsgRef& msg) {
  return RunGuarded(session, Standard("DBG_SET18FJCHIP"), msg, [&] {
    session.Detection.JSeriesMode = jSeries;
    return true;
  });
}

bool ModifyRom(DriverSession& session, uint32_t address, uint32_t count, const uint8_t* buffer,
               const MsgRef& msg) {
  GuardedOperation operation = Standard("DBG_MODIFY_ROM");
  operation.prefix = texts::kModifyRomFailed;
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    TFPIC* target = TGetPic::Instance().CurrentTarget();
    if (target == nullptr) {
      msg.Write(kNoTargetText);
      return false;
    }
    const std::string bytes = buffer != nullptr && count != 0
                                  ? std::string(reinterpret_cast<const char*>(buffer), count)
                                  : std::string();
    target->ModifyProgram(static_cast<int32_t>(address), bytes);
    return true;
  });
}

bool ModifyEeprom(DriverSession& session, uint16_t address, uint16_t count, const uint8_t* buffer,
                  const MsgRef& msg) {
  GuardedOperation operation = Standard("DBG_MODIFY_EEPROM");
  operation.prefix = texts::kModifyEepromFailed;
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    TFPIC* target = TGetPic::Instance().CurrentTarget();
    if (target == nullptr) {
      msg.Write(kNoTargetText);
      return false;
    }
    const std::string bytes = buffer != nullptr && count != 0
                                  ? std::string(reinterpret_cast<const char*>(buffer), count)
                                  : std::string();
    target->ModifyEeprom(address, bytes);
    return true;
  });
}

}  // namespace tethra
