#include "driver/interface/resetline.h"

#include "driver/interface/guardedop.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/link/supply.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/getpic.h"

namespace tethra {
namespace {

constexpr const char* kReleasePrefix = texts::kReleaseResetFailed;

GuardedOperation ResetLineOperation(const char* name, const char* prefix) {
  return GuardedOperation{.name = name, .kind = IsDebugCapableKind, .prefix = prefix};
}

}  // namespace

bool HoldTargetInReset(DriverSession& session, const MsgRef& msg) {
  return RunGuarded(session, ResetLineOperation("DBG_HALT", texts::kHoldResetFailed), msg, [&] {
    CheckLink(session.Link);
    HoldReset(session.Link);
    return true;
  });
}

bool ReleaseDetectedTarget(DriverSession& session, const MsgRef& msg) {
  return RunGuarded(session, ResetLineOperation("DBG_RUN", kReleasePrefix), msg, [&] {
    CheckLink(session.Link);
    std::string detection;  // the detection's own text is not shown here
    if (TGetPic::Instance().DetectTarget(session.Link, session.Detection, false, detection) ==
        nullptr)
      throw Exception(texts::kNoTargetText);
    if (session.Detection.JSeriesMode)
      HoldReset(session.Link);
    ReleaseReset(session.Link);
    return true;
  });
}

bool ReleaseTargetWithSupply(DriverSession& session, const MsgRef& msg) {
  return RunGuarded(session, ResetLineOperation("DBG_MCLR_VDD", kReleasePrefix), msg, [&] {
    CheckLink(session.Link);
    // The J-series parts enter programming mode only by their own algorithm's key sequence.
    if (session.Detection.JSeriesMode)
      SetTargetROMAccess(session.Link, IcdAlgorithm::Pic18FxxJxx);
    else
      SetTargetROMAccess(session.Link, IcdAlgorithm::Pic16);
    if (!session.Link.HawkBootloaderSeen && !session.Detection.JSeriesMode)
      SelectProgrammingSupply(session.Link, IcdRevision(session.Link), true);
    ReleaseReset(session.Link);
    return true;
  });
}

}  // namespace tethra
