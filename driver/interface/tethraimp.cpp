// The exported functions. Each one copies its text arguments and hands over to its worker through
// RunGuarded; no logic lives here.
#include <cstring>

#include "driver/interface/applicationinfo.h"
#include "driver/interface/buildkind.h"
#include "driver/interface/guardedop.h"
#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/link/debuglog.h"
#include "tethra.h"

using namespace tethra;

namespace {

constexpr const char* kLibraryName = kUsbBuild ? "ICD-USB" : "ICD-Serial";

uint8_t AsResult(bool value) {
  return value ? 1 : 0;
}

}  // namespace

extern "C" {

void DBG_NAME(uint8_t* result) {
  WriteShortText(result, kShortTextMax, kLibraryName);
}

void DBG_DLL_VERSION(uint8_t* result) {
  WriteShortText(result, kShortTextMax, TETHRA_LIBRARY_VERSION);
}

uint8_t DBG_LOCK(void) {
  return AsResult(TheSession().CommandInProgress);
}

uint8_t DBG_SET_SW_SUPPORT_INFO(const TethraSoftwareSupportInfo* info) {
  if (info == nullptr || info->size != kSoftwareSupportInfoSize)
    return 0;
  std::memcpy(TheSession().SoftwareSupport.data(), info, kSoftwareSupportInfoSize);
  return 1;
}

uint8_t DBG_SET_WARNING_CALLBACK(TethraWarningCallback callback, uint8_t* msg,
                                 int32_t msgCapacity) {
  const GuardedOperation operation{.name = "DBG_SET_WARNING_CALLBACK", .requireLink = false};
  return AsResult(RunGuarded(TheSession(), operation, MsgRef(msg, msgCapacity), [&] {
    TheSession().WarningCallback = callback;
    return true;
  }));
}

uint8_t DBG_SET_TARGET_ERROR_CALLBACK(TethraTargetErrorCallback callback, uint8_t* msg,
                                      int32_t msgCapacity) {
  const GuardedOperation operation{.name = "DBG_SET_TARGET_ERROR_CALLBACK", .requireLink = false};
  return AsResult(RunGuarded(TheSession(), operation, MsgRef(msg, msgCapacity), [&] {
    TheSession().TargetErrorCallback = callback;
    return true;
  }));
}

uint8_t DBG_STARTLOG(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(RunConverting("", MsgRef(msg, msgCapacity), [] {
    TDebugLog::Instance().StartLog();
    return true;
  }));
}

uint8_t DBG_FINISHLOG(uint8_t* msg, int32_t msgCapacity) {
  return AsResult(RunConverting("", MsgRef(msg, msgCapacity), [] {
    TDebugLog::Instance().FinishLog();
    return true;
  }));
}

void DBG_SET_IDLE_CALLBACK(TethraIdleCallback callback) {
  TApplicationInfo::Instance().SetIdleCallback(callback);
}

}  // extern "C"
