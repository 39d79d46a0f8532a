#include "driver/interface/upload.h"

#include "driver/interface/programmingflow.h"
#include "driver/link/texts.h"
#include "driver/targets/fileloaderbase.h"

namespace tethra {

bool UploadFromTarget(DriverSession& session, const std::string& fileName,
                      const TProgress& progress, const MsgRef& msg) {
  const ProgrammingFlow flow{.notDetected = FixedText(texts::kNotDetectedShort),
                             .end = SessionEnd::LeftByFlow};
  return RunGuarded(session, StandardOperation("DBG_UPLOAD_FROM_TARGET"), msg, [&] {
    return RunProgrammingFlow(session, flow, msg, [&](TFPIC& target) {
      target.ImageName = FileNameWithoutFolder(fileName);
      target.Upload(progress, true, true);
      if (!target.SaveImageAsHex(fileName)) {
        msg.Write(texts::kWriteFileFailed + fileName);
        return false;
      }
      return true;
    });
  });
}

}  // namespace tethra
