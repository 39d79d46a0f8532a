#include "driver/interface/debugworker.h"

#include "driver/link/linkcheck.h"
#include "driver/targets/getpic.h"

namespace tethra {

TDebugCapable* DebuggingLayerOf(TFPIC* target) {
  if (target == nullptr || !target->HasDebuggingLayer())
    return nullptr;
  return dynamic_cast<TDebugCapable*>(target);
}

bool LinkChecked(DriverSession& session, const MsgRef& msg, const char* failedPrefix) {
  return RunConverting(failedPrefix, msg, [&] {
    CheckLink(session.Link);
    return true;
  });
}

TOutputHandler HostOutput(TethraOutputHandler handler) {
  if (handler == nullptr)
    return nullptr;
  return [handler](uint8_t byte) { handler(byte); };
}

bool RunDebugExport(DriverSession& session, const DebugExport& exportInfo, const MsgRef& msg,
                    const DebugBody& body) {
  const GuardedOperation operation{.name = exportInfo.name,
                                   .lock = exportInfo.lock,
                                   .requireLink = exportInfo.requireLink,
                                   .kind = IsDebugCapableKind};
  return RunGuarded(session, operation, msg, [&] {
    if (exportInfo.checkLink && !LinkChecked(session, msg, texts::kCommunicationFailed))
      return false;
    TFPIC* target = TGetPic::Instance().CurrentTarget();
    if (target == nullptr) {
      msg.Write(texts::kNoTargetText);
      return false;
    }
    TDebugCapable* debugged = DebuggingLayerOf(target);
    if (debugged == nullptr) {
      msg.Write(exportInfo.noLayerText);
      return false;
    }
    return RunConverting(exportInfo.prefix, msg, [&] { return body(*debugged); });
  });
}

}  // namespace tethra
