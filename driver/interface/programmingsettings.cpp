#include "driver/interface/programmingsettings.h"

#include "driver/interface/programmingflow.h"
#include "driver/link/linkcheck.h"
#include "driver/link/supply.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/link/vyxll.h"
#include "driver/targets/getpic.h"

namespace tethra {

namespace {

constexpr int kVoltageSettleMs = 500;

// Why the chip cannot take the pair of modes; null when it can. programMode is one of the two
// program modes.
const char* ModeRefusal(DriverSession& session, const TChipRecord& record, uint8_t eraseMode,
                        uint8_t programMode) {
  const ChipAlgorithmTraits& algorithm = TraitsOf(record.Algorithm());
  const bool eraseProgramChip = record.ThreeVoltProgramming();
  if (programMode == kEraseThenProgram) {
    if ((!eraseProgramChip && !algorithm.alwaysErases) || session.Detection.JSeriesMode ||
        algorithm.refusesEraseThenProgram)
      return texts::kProgramModeRefused;
    if (algorithm.eraseThenProgramNeedsErase && eraseMode == kEraseNever)
      return texts::kEraseModeRefused;
    return nullptr;
  }
  if (eraseMode == kEraseNever)
    return texts::kEraseModeRefused;
  if (algorithm.alwaysErases)
    return texts::kProgramModeRefused;
  return nullptr;
}

}  // namespace

bool SetEraseMode(DriverSession& session, uint8_t eraseMode, uint8_t programMode,
                  const MsgRef& msg) {
  return RunGuarded(session, StandardOperation("DBG_SET_ERASE_MODE"), msg, [&] {
    TGetPic& getPic = TGetPic::Instance();
    TFPIC* target = getPic.CurrentTarget();
    if (target == nullptr)
      return true;
    if (programMode != kEraseThenProgram && programMode != kProgramOnly)
      return true;
    const char* refusal = ModeRefusal(session, target->GetChipRecord(), eraseMode, programMode);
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
  return RunGuarded(session, StandardOperation("DBG_SET_BURN_MODE"), msg, [&] {
    TGetPic::Instance().SetBurnMode(burnMode);
    return true;
  });
}

bool SetProgrammingVoltage(DriverSession& session, bool on, const MsgRef& msg) {
  return RunGuarded(session, StandardOperation("DBG_SET_PROGRAMMING_VOLTAGE"), msg, [&] {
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
  return RunGuarded(session, StandardOperation("DBG_FORCE_CHIP_ID"), msg, [&] {
    const std::string old = session.Detection.ForcedChipName;
    session.Detection.ForcedChipName = chipName;
    if (chipName.empty())
      return true;
    // Forcing goes to detection without checking the link first.
    if (DetectForFlow(session, false, false, FixedText(texts::kForcedChipUnusable), msg) ==
        nullptr) {
      session.Detection.ForcedChipName = old;
      return false;
    }
    return true;
  });
}

bool SetJSeriesChip(DriverSession& session, bool jSeries, const MsgRef& msg) {
  return RunGuarded(session, StandardOperation("DBG_SET18FJCHIP"), msg, [&] {
    session.Detection.JSeriesMode = jSeries;
    return true;
  });
}

}  // namespace tethra
