#include "driver/interface/resetline.h"

#include "driver/interface/guardedop.h"
#include "driver/interface/icdexceptions.h"
#include "driver/interface/linkcheck.h"
#include "driver/interface/supply.h"
#include "driver/link/vyxcommands.h"
#include "driver/target/getpic.h"

namespace tethra {
namespace {

constexpr char kReleasePrefix[] = "Could not release the target from reset: ";
// Family codes of the chip records; the J-series parts have their own PIC18 access mode.
constexpr int kPic16Family = 0;
constexpr int kPic18Family = 3;
constexpr int kPic16AccessCode = 0;
constexpr int kJSeriesAccessCode = 52;

GuardedOperation ResetLineOperation(const char* name, const char* prefix) {
  return GuardedOperation{.name = name, .kind = IsDebugCapableKind, .prefix = prefix};
}

}  // namespace

bool HoldTargetInReset(DriverSession& session, const MsgRef& msg) {
  return RunGuarded(
      session, ResetLineOperation("DBG_HALT", "Could not hold the target in reset : "), msg, [&] {
        CheckLink(session);
        HoldReset(session);
        return true;
      });
}

bool ReleaseDetectedTarget(DriverSession& session, const MsgRef& msg) {
  return RunGuarded(session, ResetLineOperation("DBG_RUN", kReleasePrefix), msg, [&] {
    CheckLink(session);
    std::string detection;  // the detection's own text is not shown here
    if (TGetPic::Instance().DetectTarget(session, false, detection) == nullptr)
      throw Exception("Could not detect target chip");
    if (session.JSeriesMode)
      HoldReset(session);
    ReleaseReset(session);
    return true;
  });
}

bool ReleaseTargetWithSupply(DriverSession& session, const MsgRef& msg) {
  return RunGuarded(session, ResetLineOperation("DBG_MCLR_VDD", kReleasePrefix), msg, [&] {
    CheckLink(session);
    if (session.JSeriesMode)
      SetTargetROMAccess(session, kPic18Family, kJSeriesAccessCode);
    else
      SetTargetROMAccess(session, kPic16Family, kPic16AccessCode);
    if (!session.HawkBootloaderSeen && !session.JSeriesMode)
      SelectProgrammingSupply(session, IcdRevision(session), true);
    ReleaseReset(session);
    return true;
  });
}

}  // namespace tethra
