#include "driver/interface/checksum.h"

#include "driver/interface/programmingflow.h"
#include "driver/link/texts.h"

namespace tethra {

bool CalcChecksum(DriverSession& session, uint16_t* checksum, const TProgress& progress,
                  const MsgRef& msg) {
  const ProgrammingFlow flow{.notDetected = FixedText(texts::kNotDetectedShort),
                             .end = SessionEnd::LeftByFlow};
  return RunGuarded(session, StandardOperation("DBG_CALC_CHECKSUM"), msg, [&] {
    return RunProgrammingFlow(session, flow, msg, [&](TFPIC& target) {
      target.ImageName = texts::kChecksumImage;
      target.Upload(progress, true, false);
      if (checksum != nullptr)
        *checksum = target.ProgramChecksum();
      return true;
    });
  });
}

}  // namespace tethra
