#include "driver/interface/blankcheck.h"

#include "driver/interface/programmingflow.h"

namespace tethra {

namespace {

void FillBlankRegion(TFPIC& target, int32_t region) {
  if (region == 1)
    target.FillBlank();
  else if (region == 2)
    target.FillBlankProgram();
  else if (region == 3)
    target.FillBlankEeprom();
}

}  // namespace

bool VerifyBlank(DriverSession& session, int32_t region, bool cancelable, const TProgress& progress,
                 const MsgRef& msg) {
  return RunGuarded(session, StandardOperation("DBG_VERIFY_BLANK"), msg, [&] {
    return RunProgrammingFlow(session, {}, msg, [&](TFPIC& target) {
      FillBlankRegion(target, region);
      target.VerifyDefault(progress, cancelable, true, true);
      return true;
    });
  });
}

}  // namespace tethra
