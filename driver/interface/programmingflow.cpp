#include "driver/interface/programmingflow.h"

#include <memory>
#include <string>
#include <vector>

#include "common/hextext.h"
#include "driver/link/linkcheck.h"
#include "driver/link/texts.h"
#include "driver/link/vyxcommands.h"
#include "driver/targets/fileloaders.h"
#include "driver/targets/fpic18.h"
#include "driver/targets/getpic.h"

namespace tethra {

TProgress ProgressOf(TethraProgressCallback callback) {
  if (callback == nullptr)
    return nullptr;
  return [callback](int32_t position, bool cancelable, const std::string& text) {
    uint8_t shortText[TETHRA_SHORTTEXT_SIZE] = {};
    WriteShortText(shortText, kShortTextMax, text);
    return callback(position, cancelable ? 1 : 0, shortText) != 0;
  };
}

GuardedOperation StandardOperation(const char* name) {
  return GuardedOperation{.name = name, .kind = IsDebugCapableKind};
}

TProgrammingSessionGuard::~TProgrammingSessionGuard() {
  if (closed_)
    return;
  try {
    target_.EndSession();
  } catch (...) {
    // The failure that left the body is the one the host reads.
  }
}

void TProgrammingSessionGuard::Close(bool workDone) {
  if (end_ == SessionEnd::VoltageOffReported && workDone)
    ProgrammingVoltageOff(link_);
  else if (end_ != SessionEnd::LeftByFlow)
    target_.EndSession();
  closed_ = true;
}

NotDetectedText FixedText(const char* text) {
  return [text](const std::string&) { return std::string(text); };
}

TFPIC* DetectForFlow(DriverSession& session, bool checkLink, bool keepSession,
                     const NotDetectedText& notDetected, const MsgRef& msg) {
  if (checkLink)
    CheckLink(session.Link);
  std::string reason;
  TFPIC* target =
      TGetPic::Instance().DetectTarget(session.Link, session.Detection, keepSession, reason);
  if (target == nullptr) {
    const bool useReason = !notDetected || TGetPic::Instance().DetectionLostTheIcd();
    msg.Write(useReason ? reason : notDetected(reason));
  }
  if (auto* pic18 = dynamic_cast<TFPIC18*>(target))
    pic18->Warning = HostWarning(session.WarningCallback);
  return target;
}

bool RunProgrammingFlow(DriverSession& session, const ProgrammingFlow& flow, const MsgRef& msg,
                        const FlowBody& body) {
  TFPIC* target = DetectForFlow(session, flow.checkLink, true, flow.notDetected, msg);
  if (target == nullptr)
    return false;
  TProgrammingSessionGuard programming(*target, session.Link, flow.end);
  const bool workDone = body(*target);
  programming.Close(workDone);
  return workDone;
}

std::vector<std::string> LoadWarnings(const TLoadReport& report, const std::string& fileName) {
  // A file without data makes the other two warnings moot.
  if (report.DataRecords == 0)
    return {texts::kFileHoldsNoData + fileName};
  std::vector<std::string> warnings;
  if (!report.EndRecordSeen)
    warnings.push_back(texts::kFileNotEnded + fileName);
  if (report.DataNotHeld) {
    std::string address = "0x";
    AppendUpperHex(address, static_cast<uint32_t>(report.FirstNotHeldAddress), 8);
    warnings.push_back(texts::kFileDataNotHeld + address);
  }
  return warnings;
}

TWarningHook HostWarning(TethraWarningCallback warning) {
  if (warning == nullptr)
    return nullptr;
  return [warning](const std::string& text) {
    uint8_t message[TETHRA_SHORTTEXT_SIZE] = {};
    uint8_t caption[TETHRA_SHORTTEXT_SIZE] = {};
    WriteShortText(message, kShortTextMax, text);
    WriteShortText(caption, kShortTextMax, texts::kWarningCaption);
    return warning(message, caption) == 1;
  };
}

bool HostAcceptsLoad(TethraWarningCallback warning, const TLoadReport& report,
                     const std::string& fileName, const MsgRef& msg) {
  if (warning == nullptr)
    return true;
  const TWarningHook stops = HostWarning(warning);
  for (const std::string& text : LoadWarnings(report, fileName)) {
    if (stops(text)) {
      msg.Write(text);
      return false;
    }
  }
  return true;
}

bool LoadFileInto(TFPIC& target, const std::string& fileName, TethraWarningCallback warning,
                  const MsgRef& msg) {
  const std::shared_ptr<IFileLoader> loader = TGetFileLoader::Instance().FindLoader(fileName);
  if (!loader) {
    msg.Write(texts::kUnrecognizedFile + fileName);
    return false;
  }
  std::string error;
  target.LoadFile(loader, error);
  msg.Write(error);
  return error.empty() && HostAcceptsLoad(warning, target.LoadReport, fileName, msg);
}

}  // namespace tethra
