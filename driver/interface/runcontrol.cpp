#include "driver/interface/runcontrol.h"

#include "common/chipfamily.h"
#include "driver/interface/debugworker.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/linkcheck.h"
#include "driver/targets/getpic.h"

namespace tethra {

namespace {

// The debug status after a stop: one byte, or with wideStatus on the 16-bit family the low byte
// of a first read and the high byte of a second.
uint16_t DebugStatusOf(TDebugCapable& target, bool wideStatus) {
  memdata first;
  target.ReadDebugStatus(first);
  const uint8_t low = first.Data.empty() ? 0 : uint8_t(first.Data[0]);
  if (!wideStatus || target.GetChipRecord().Family() != kFamily16Bit)
    return low;
  memdata second;
  target.ReadDebugStatus(second);
  const uint8_t high = second.Data.size() < 2 ? 0 : uint8_t(second.Data[1]);
  return uint16_t(low | high << 8);
}

void Put(int32_t* out, uint32_t value) {
  if (out != nullptr)
    *out = int32_t(value);
}

void Put(uint16_t* out, uint16_t value) {
  if (out != nullptr)
    *out = value;
}

void Put(uint8_t* out, uint8_t value) {
  if (out != nullptr)
    *out = value;
}

// A target detected since the host named its output handler receives it now.
void HandOutputHandler(DriverSession& session, TDebugCapable& target) {
  if (session.OutputHandler != nullptr && !target.UserStream.OutputHandler)
    target.SetStreamHandler(HostOutput(session.OutputHandler));
}

}  // namespace

bool ResetIntoDebugger(DriverSession& session, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_RESET", .kind = IsDebugCapableKind};
  return RunGuarded(session, operation, msg, [&] {
    if (!LinkChecked(session, msg, texts::kEnterDebugFailed))
      return false;
    std::string detection;
    TFPIC* found =
        TGetPic::Instance().DetectTarget(session.Link, session.Detection, true, detection);
    if (found == nullptr) {
      msg.Write(detection);
      return false;
    }
    TDebugCapable* target = DebuggingLayerOf(found);
    if (target == nullptr) {
      msg.Write(texts::kNoDebugSupportContact);
      return false;
    }
    HandOutputHandler(session, *target);
    // The hints follow the cause, so the cause is caught here rather than prefixed.
    try {
      target->ResetAndHalt();
    } catch (const Exception& error) {
      msg.Write(std::string(texts::kStartTargetFailed) + error.Message() +
                texts::kStartTargetHints);
      return false;
    } catch (const std::exception& error) {
      msg.Write(std::string(texts::kStartTargetFailed) + error.what() + texts::kStartTargetHints);
      return false;
    }
    return true;
  });
}

bool GoTarget(DriverSession& session, const char* name, bool userStream, bool wideStatus,
              const RunResult& result, const MsgRef& msg) {
  return RunDebugExport(session, {.name = name, .prefix = texts::kRunFailed}, msg,
                        [&](TDebugCapable& target) {
                          HandOutputHandler(session, target);
                          uint32_t stop = 0;
                          const bool reached = target.Run(stop, userStream);
                          Put(result.stop, stop);
                          Put(result.breakReached, uint8_t(reached ? 1 : 0));
                          Put(result.debugStatus, DebugStatusOf(target, wideStatus));
                          return true;
                        });
}

bool StepTarget(DriverSession& session, const char* name, bool wideStatus, const RunResult& result,
                const MsgRef& msg) {
  return RunDebugExport(session, {.name = name, .prefix = texts::kStepFailed}, msg,
                        [&](TDebugCapable& target) {
                          Put(result.stop, target.FetchLastStop());
                          Put(result.debugStatus, DebugStatusOf(target, wideStatus));
                          return true;
                        });
}

bool StopTarget(DriverSession& session, const MsgRef& msg) {
  const DebugExport exportInfo{.name = "DBG_STOP",
                               .lock = CommandLock::ReleaseOnly,
                               .checkLink = false,
                               .prefix = texts::kStopFailed};
  return RunDebugExport(session, exportInfo, msg, [](TDebugCapable& target) {
    target.StopWaiting();
    return true;
  });
}

bool GetClockSpeed(DriverSession& session, bool redetect, double* speed, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_GET_CLOCK_SPEED"};
  return RunGuarded(session, operation, msg, [&] {
    CheckLink(session.Link);
    TDebugCapable* target = nullptr;
    if (redetect) {
      std::string detection;
      TFPIC* found =
          TGetPic::Instance().DetectTarget(session.Link, session.Detection, true, detection);
      if (found == nullptr) {
        msg.Write(texts::kNoTargetShort);
        return false;
      }
      target = DebuggingLayerOf(found);
      if (target == nullptr)
        throw EICDException(texts::kNoClockWithoutDebugging);
      target->DownloadDebugExecutive(TProgress(), false, 0, 0, 0, 0, false);
      target->ResetAndHalt();
    } else {
      target = DebuggingLayerOf(TGetPic::Instance().CurrentTarget());
      if (target == nullptr)
        throw EICDException(texts::kNoClockWithoutDebugging);
    }
    const double mhz = target->MeasureClock();
    if (speed != nullptr)
      *speed = mhz;
    return true;
  });
}

}  // namespace tethra
