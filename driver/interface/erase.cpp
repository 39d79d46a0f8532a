#include "driver/interface/erase.h"

#include "common/chiprecord.h"
#include "driver/interface/identify.h"
#include "driver/interface/programmingflow.h"
#include "driver/link/FerryU.h"
#include "driver/link/vyxcommands.h"

namespace tethra {

namespace {

// The ICD's erase commands for the kind; the 16-bit family knows only the whole erase.
void EraseMemories(TIcdLink& link, uint8_t eraseKind, bool wide) {
  if (eraseKind == kEraseEverything) {
    EraseTarget(link, kEraseEverything);
    if (!wide) {
      EraseTarget(link, kEraseProgramMemory);
      EraseTarget(link, kEraseDataEeprom);
    }
  } else if ((eraseKind == kEraseProgramMemory || eraseKind == kEraseDataEeprom) && !wide) {
    EraseTarget(link, eraseKind);
  }
}

bool EraseDetected(DriverSession& session, uint8_t eraseKind, const MsgRef& msg) {
  // The erase goes to detection without checking the link first.
  const ProgrammingFlow flow{.checkLink = false, .end = SessionEnd::VoltageOffReported};
  return RunProgrammingFlow(session, flow, msg, [&](TFPIC& target) {
    const bool wide = target.GetChipRecord().Family() == kFamily16Bit;
    const bool bandgap = target.GetChipRecord().KeepsBandgapBits();
    target.SaveCalibration();
    if (bandgap)
      target.ReadConfiguration();
    target.BeginProgramRead(0);
    EraseMemories(session.Link, eraseKind, wide);
    target.RestoreCalibration();
    if (bandgap)
      target.RestoreFactoryConfig();
    return true;
  });
}

}  // namespace

bool EraseChip(DriverSession& session, uint8_t eraseKind, const MsgRef& msg) {
  return RunGuarded(session, StandardOperation("DBG_ERASE_CHIP"), msg, [&] {
    TLoaderBase* loader = SlotLoaderInUse(session.Link);
    if (loader == nullptr)
      return EraseDetected(session, eraseKind, msg);
    // Through a slot loader the selected slot's access starts afresh with its voltage on. An
    // erase that found no target or failed is reported as the failure it is, with its message.
    try {
      loader->EndSlotAccess();
      loader->VppOn();
      return EraseDetected(session, eraseKind, msg);
    } catch (const std::exception& error) {
      msg.Write(MessageOf(error));
      return false;
    }
  });
}

}  // namespace tethra
