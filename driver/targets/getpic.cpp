/*
 * Finds the target chip and keeps one family object for it. DetectTarget either takes a chip
 * chosen by name, or asks the ICD which families it supports and reads device IDs in J-series or
 * normal access mode, matching each ID only against the family it was read for. Adopt turns the
 * matched record into a family object, reusing the current one when the chip name is unchanged. It
 * hands that object the erase, program and burn modes, wide addressing, the link and the debug
 * settings the singleton holds. The setters store their mode for later objects and forward it to
 * the current one, while a separate object chosen by connection kind stands for the ICD itself.
 */
#include "driver/targets/getpic.h"

#include "common/hextext.h"
#include "common/pc_chipr.h"
#include "driver/link/FerryU.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/supply.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxll.h"
#include "driver/targets/debugcapable.h"
#include "driver/targets/fdspic.h"
#include "driver/targets/fmcicd.h"
#include "driver/targets/fpic16.h"
#include "driver/targets/fpic18.h"
#include "driver/targets/ftethra.h"

namespace tethra {

namespace {

// An ICD that cannot say which families it supports is asked for the 8-bit families.
constexpr FamilySet kFamiliesOnError = FamiliesOf(IcdFamily::Pic16) | FamiliesOf(IcdFamily::Pic18);
// Wait in milliseconds after choosing the programming supply, before the first ID read.
constexpr int kSupplySettleMs = 1000;

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Families whose objects come with later parts of the library.
bool FamilyNotYetProgrammable(const TChipRecord& record) {
  return record.Algorithm() != ChipAlgorithm::None && record.Family() == kFamily16Bit;
}

// A PIC18 target is reached with the access modes of the host's J-series choice.
void TakeJSeriesMode(TFPIC* target, const TDetectionSettings& settings) {
  // A null or non-PIC18 target is left alone.
  if (auto* pic18 = dynamic_cast<TFPIC18*>(target))
    pic18->JSeriesMode = settings.JSeriesMode;
}

// The ICD left a request unanswered (as opposed to answering with a failure).
bool IsNoAnswer(const EICDException& error) {
  return dynamic_cast<const EICDVYXLinkLevel*>(&error) != nullptr ||
         dynamic_cast<const EICDMCLinkLevel*>(&error) != nullptr ||
         dynamic_cast<const EICDnoresponse*>(&error) != nullptr;
}

void EndAccessQuietly(TIcdLink& link) {
  try {
    ProgrammingVoltageOff(link);
  } catch (const EICDException&) {
    // The failed detection is what the caller reports.
  }
}

}  // namespace

// Selects the access mode, then reads the ID low byte first. Missing bytes count as zero, so the
// reply 0x40 0x12 gives 0x1240 and an empty reply gives 0.
uint16_t ReadDeviceId(TIcdLink& link, const TDeviceIdRead& read) {
  SetTargetROMAccess(link, read.code);
  const memdata reply = ReadTargetROM(link, read.address, read.count);
  const std::string& d = reply.Data;
  const uint8_t low = d.size() > 0 ? static_cast<uint8_t>(d[0]) : 0;
  const uint8_t high = d.size() > 1 ? static_cast<uint8_t>(d[1]) : 0;
  return static_cast<uint16_t>(low | high << 8);
}

// 12- and 14-bit parts share one object type. Another family gets the 14-bit object only when its
// algorithm's traits allow it; otherwise it gets null, as does an algorithm of None.
std::unique_ptr<TFPIC> CreateFamilyObject(const TChipRecord& record) {
  if (record.Algorithm() == ChipAlgorithm::None)
    return nullptr;
  switch (record.Family()) {
    case kFamily12Bit:
    case kFamily14Bit:
      return std::make_unique<TFPIC16>();
    case kFamilyPic18:
      return std::make_unique<TFPIC18>();
    case kFamily16Bit:
      return std::make_unique<Tfdspic>();
    default:
      return TraitsOf(record.Algorithm()).drivesUncountedFamilies ? std::make_unique<TFPIC16>()
                                                                  : nullptr;
  }
}

// Created on first use and kept for the program's lifetime, so every caller shares its modes and
// current target.
TGetPic& TGetPic::Instance() {
  static TGetPic instance;
  return instance;
}

// Drops both the chip object and the ICD object, so the next Adopt builds a fresh chip object.
void TGetPic::Release() {
  current_.reset();
  hasCurrent_ = false;
  icdTarget_.reset();
}

namespace {

// Keeps the held object when it already is a T, so its state survives repeated calls; any other
// object is destroyed and replaced.
template <typename T>
TFPIC* Reused(std::unique_ptr<TFPIC>& held) {
  if (dynamic_cast<T*>(held.get()) == nullptr)
    held = std::make_unique<T>();
  return held.get();
}

}  // namespace

// Firmware, reload and loader states map to the ICD firmware target, and an unanswering unit to
// the other ICD target. Any other kind returns null and leaves the held object alone.
TFPIC* TGetPic::IcdTargetFor(TIcdLink& link, uint8_t kind) {
  TFPIC* target = nullptr;
  switch (kind) {
    case VendorFirmware:
    case FirmwareReloadNeeded:
    case Hawk:
    case BootloaderWaiting:
    case SlotLoader:
    case GangLoader:
      target = Reused<TFTETHRA>(icdTarget_);
      break;
    case NoResponse:
      target = Reused<TFMCICD>(icdTarget_);
      break;
    default:
      return nullptr;
  }
  // The ICD's own memory never uses the wide file layout, whatever the held object had before.
  target->WideAddressing = false;
  target->AttachLink(link);
  return target;
}

// The mode is kept for objects made later and also applied to the current target, if any; the two
// setters below do the same.
void TGetPic::SetEraseMode(uint8_t mode) {
  EraseMode = mode;
  if (TFPIC* target = CurrentTarget())
    target->EraseMode = mode;
}

void TGetPic::SetProgramMode(uint8_t mode) {
  ProgramMode = mode;
  if (TFPIC* target = CurrentTarget())
    target->ProgramMode = mode;
}

void TGetPic::SetBurnMode(uint8_t mode) {
  BurnMode = mode;
  if (TFPIC* target = CurrentTarget())
    target->BurnMode = mode;
}

TFPIC* TGetPic::Adopt(TIcdLink& link, const TChipRecord& record, bool wide) {
  std::unique_ptr<TFPIC> made = CreateFamilyObject(record);
  // current_ is kept here, but with hasCurrent_ cleared a later Adopt does not reuse it.
  if (!made) {
    hasCurrent_ = false;
    if (FamilyNotYetProgrammable(record))
      unsupportedChip_ = record.Name();
    return nullptr;
  }
  // For the same chip name the existing object keeps its chip and debug records; only the modes,
  // wide addressing, link and break mode are refreshed. Wide addressing then follows the name
  // (DSPIC, HJ or FJ) rather than the wide argument.
  if (hasCurrent_ && current_ && current_->GetChipName() == record.Name()) {
    current_->EraseMode = EraseMode;
    current_->ProgramMode = ProgramMode;
    current_->BurnMode = BurnMode;
    const std::string name = record.Name();
    current_->WideAddressing =
        Contains(name, "DSPIC") || Contains(name, "HJ") || Contains(name, "FJ");
    current_->AttachLink(link);
    HandDebugSettings(*current_, false);
    return current_.get();
  }
  made->SetChip(record);
  // A new object gets the stream handler before its link is attached and the break mode after; a
  // reused object receives only the break mode.
  HandDebugSettings(*made, true);
  TChipRecord debugInfo;
  // A debug record is looked up only for a nonzero key, and a record that is not found leaves the
  // object without one.
  if (record.DebugInfoKey() != 0 && FindDebugInfoRecord(record.DebugInfoKey(), debugInfo))
    made->SetDebugInfo(debugInfo);
  made->EraseMode = EraseMode;
  made->ProgramMode = ProgramMode;
  made->BurnMode = BurnMode;
  // Every 16-bit part has the wide file layout, the PIC24 parts as much as the dsPIC ones.
  made->WideAddressing = wide || record.Family() == kFamily16Bit;
  made->AttachLink(link);
  HandDebugSettings(*made, false);
  // Replacing current_ destroys the previous chip object.
  current_ = std::move(made);
  hasCurrent_ = true;
  return current_.get();
}

// withStream selects which of the two settings is handed over; objects without debugging take
// neither.
void TGetPic::HandDebugSettings(TFPIC& target, bool withStream) {
  auto* debuggable = dynamic_cast<TDebugCapable*>(&target);
  if (debuggable == nullptr)
    return;
  if (withStream) {
    debuggable->SetStreamHandler(streamHandler_);
    return;
  }
  debuggable->TakeBreakMode(BreakMode);
}

// The mode is stored even when false is returned, so a debug-capable object adopted later still
// receives it.
bool TGetPic::SetBreakMode(uint8_t mode) {
  BreakMode = mode;
  auto* debuggable = dynamic_cast<TDebugCapable*>(CurrentTarget());
  if (debuggable == nullptr)
    return false;
  debuggable->SetBreakMode(mode);
  return true;
}

void TGetPic::SetStreamHandler(TOutputHandler handler) {
  streamHandler_ = std::move(handler);
  if (auto* debuggable = dynamic_cast<TDebugCapable*>(CurrentTarget()))
    debuggable->SetStreamHandler(streamHandler_);
}

TFPIC* TGetPic::DetectById(TIcdLink& link, uint16_t id, FamilySet families) {
  const std::optional<TChipRecord> matched = FindChipByDeviceId(id, families);
  if (!matched)
    return nullptr;
  // Wide addressing is requested for names containing DSPIC; Adopt adds it for every 16-bit part.
  return Adopt(link, *matched, Contains(matched->Name(), "DSPIC"));
}

TFPIC* TGetPic::SelectByName(TIcdLink& link, const std::string& name) {
  TChipRecord record;
  if (!FindChipRecord(name, record) || !record.IsKind(RecordKind::Chip))
    return nullptr;
  return Adopt(link, record, Contains(name, "DSPIC"));
}

// Tries the PIC18 read, then the dsPIC33 read, then the PIC24F read, and the first match wins. No
// IDs are recorded, so a miss ends in the plain no-target message.
TFPIC* TGetPic::DetectInJSeriesMode(TIcdLink& link, FamilySet families) {
  if (families.Contains(kFamilyPic18)) {
    const uint16_t id = ReadDeviceId(link, kPic18JSeriesIdRead);
    if (TFPIC* found = DetectById(link, id, {kFamilyPic18}))
      return found;
  }
  if (families.Contains(kFamily16Bit)) {
    uint16_t id = ReadDeviceId(link, kDspic33JSeriesIdRead);
    if (TFPIC* found = DetectById(link, id, {kFamily16Bit}))
      return found;
    id = ReadDeviceId(link, kPic24FJSeriesIdRead);
    if (TFPIC* found = DetectById(link, id, {kFamily16Bit}))
      return found;
  }
  return nullptr;
}

TFPIC* TGetPic::DetectInNormalMode(TIcdLink& link, FamilySet families, bool keepSession,
                                   uint16_t ids[3]) {
  // The supply is selected unless the Hawk bootloader is seen; the settle wait happens either way.
  if (!link.HawkBootloaderSeen)
    SelectProgrammingSupply(link, IcdRevision(link), true);
  WaitMs(kSupplySettleMs);
  // With keepSession the programming voltage stays on for the found target; ids keeps each read ID
  // for the failure message.
  auto endAccess = [&] {
    if (!keepSession)
      ProgrammingVoltageOff(link);
  };
  if (families.Contains(kFamily14Bit)) {
    ids[0] = ReadDeviceId(link, kPic16IdRead);
    TFPIC* found = DetectById(link, ids[0], {kFamily14Bit});
    // A 14-bit ID not found among the 14-bit parts is matched again against kFamily14BitOther.
    if (found == nullptr)
      found = DetectById(link, ids[0], {kFamily14BitOther});
    if (found != nullptr) {
      endAccess();
      return found;
    }
  }
  if (families.Contains(kFamilyPic18)) {
    ids[1] = ReadDeviceId(link, kPic18IdRead);
    if (TFPIC* found = DetectById(link, ids[1], {kFamilyPic18})) {
      endAccess();
      return found;
    }
  }
  // The 16-bit family is tried last, so its match or null is returned directly after access ends.
  if (families.Contains(kFamily16Bit)) {
    ids[2] = ReadDeviceId(link, kDspicIdRead);
    endAccess();
    return DetectById(link, ids[2], {kFamily16Bit});
  }
  endAccess();
  return nullptr;
}

std::string TGetPic::NotFoundMessage(TIcdLink& link, FamilySet families, const uint16_t ids[3]) {
  const bool any = !families.Empty();
  const uint16_t id14 = any ? ids[0] : 0;
  const uint16_t id18 = any ? ids[1] : 0;
  const uint16_t id16 = any ? ids[2] : 0;
  const std::string tail = texts::kCheckPartsmithAlgorithm;
  std::string message;
  // The first ID that was read and is not blank decides the message; blank means 0 or 0x3FFF for
  // the 14-bit word and 0 or 0xFFFF for the others. For example, ids {0x3FFF, 0x1234, 0} report an
  // unknown PIC18 with 1234.
  if (id14 != 0 && id14 != 0x3FFF)
    message = texts::kUnknownPic1216Device + UpperHex(id14, 4) + tail;
  else if (id18 != 0 && id18 != 0xFFFF)
    message = texts::kUnknownPic18Device + UpperHex(id18, 4) + tail;
  else if (id16 != 0 && id16 != 0xFFFF)
    message = texts::kUnknownDspicDevice + UpperHex(id16, 4) + tail;
  else
    message = texts::kNoTargetText;
  message += texts::kSelectTargetType;
  try {
    // An ICD that does not report the full family set gets the update hint; one that cannot answer
    // gets none.
    if (GetSupportedTargetFamily(link) != kIcdFamilyMembers)
      message += texts::kUpdateForTargetFamily;
  } catch (const EICDException&) {
    // Without an answer there is nothing to add.
  }
  // The message is cut to at most 255 characters.
  return message.substr(0, 255);
}

TFPIC* TGetPic::DetectTarget(TIcdLink& link, const TDetectionSettings& settings, bool keepSession,
                             std::string& message) {
  // Both failure flags are reset so that they describe only this detection.
  unsupportedChip_.clear();
  lostTheIcd_ = false;
  try {
    // Behind a slot loader a chip chosen by name is taken without the loader's status request.
    const bool forced = !settings.ForcedChipName.empty();
    // The link is checked except when a chip is named and a slot loader is in use.
    if (!forced || SlotLoaderInUse(link) == nullptr)
      CheckLink(link);
    if (forced) {
      TFPIC* found = SelectByName(link, settings.ForcedChipName);
      TakeJSeriesMode(found, settings);
      if (found == nullptr) {
        message = texts::kNoTargetText;
      } else if (keepSession) {
        // With keepSession the named chip's object begins an EEPROM read at address 0 before being
        // returned.
        found->BeginEepromRead(0);
      }
      return found;
    }
    // Starts from the fallback set and returns to it when asking fails, so detection still tries
    // the families of kFamiliesOnError.
    FamilySet families = kFamiliesOnError;
    try {
      families = GetSupportedTargetFamily(link);
    } catch (const EICDException&) {
      families = kFamiliesOnError;
    }
    uint16_t ids[3] = {0, 0, 0};
    TFPIC* found = settings.JSeriesMode ? DetectInJSeriesMode(link, families)
                                        : DetectInNormalMode(link, families, keepSession, ids);
    TakeJSeriesMode(found, settings);
    if (found != nullptr)
      return found;
    // There is no target to keep the session for: the programming voltage goes off.
    if (keepSession)
      EndAccessQuietly(link);
    // Message precedence: a recognised but unprogrammable chip first, then the host's callback
    // with 255, then the detailed ID message.
    if (!unsupportedChip_.empty()) {
      message = texts::kTargetChip + unsupportedChip_ + texts::kFamilyNotProgrammable;
      return nullptr;
    }
    if (settings.TargetErrorCallback != nullptr) {
      message = texts::kNoTargetText;
      settings.TargetErrorCallback(255);
      return nullptr;
    }
    message = NotFoundMessage(link, families, ids);
    return nullptr;
  } catch (const EICDException& error) {
    // Any ICD error ends detection with null and the error's message; lostTheIcd_ is set only for
    // the no-answer kinds.
    lostTheIcd_ = IsNoAnswer(error);
    message = error.Message();
    return nullptr;
  }
}

}  // namespace tethra
