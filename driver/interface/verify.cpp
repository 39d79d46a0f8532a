#include "driver/interface/verify.h"

#include <cstring>

#include "driver/interface/programmingflow.h"
#include "driver/link/texts.h"
#include "driver/targets/verificationresults.h"

namespace tethra {

bool VerifyHexFile(DriverSession& session, const std::string& fileName, const TProgress& progress,
                   const MsgRef& msg) {
  return RunGuarded(session, StandardOperation("DBG_VERIFY_HEX_FILE"), msg, [&] {
    return RunProgrammingFlow(session, {}, msg, [&](TFPIC& target) {
      if (!LoadFileInto(target, fileName, session.WarningCallback, msg))
        return false;
      target.ForceNoDebug();
      target.ApplyReservedBits();
      target.PreserveFactoryConfig();
      // The file's records are regrouped into the blocks a download writes, so that the verify
      // reads as few, as large blocks as the verify after a download.
      target.Reblock(target.BlockSize());
      target.VerifyDefault(progress, true, true, true);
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
    WriteShortText(text, kShortTextMax, texts::kResultsBufferTooSmall);
    return false;
  }
  if (!report.empty()) {
    std::memcpy(buffer, report.data(), report.size());
    buffer[report.size()] = '\0';
  }
  results.Clear();
  return true;
}

}  // namespace tethra
