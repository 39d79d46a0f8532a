#include "driver/interface/breakpoints.h"

#include <string>

#include "common/hextext.h"
#include "driver/interface/debugworker.h"
#include "driver/targets/getpic.h"

namespace tethra {

namespace {

constexpr int32_t kUnlimited = -1;

DebugExport BreakExport(const char* name) {
  return {.name = name, .lock = CommandLock::None, .requireLink = false};
}

// False with the limit's text when the program breakpoint list is full.
bool RoomForBreakpoint(TDebugCapable& target, int32_t capacity, const MsgRef& msg) {
  if (capacity == kUnlimited || int64_t(target.Breakpoints.Count()) < capacity)
    return true;
  msg.Write(texts::kBreakpointsLimit + std::to_string(capacity) + texts::kBreakpointsLimitEnd);
  return false;
}

std::string AddFailure(uint32_t address, int32_t capacity) {
  std::string text = texts::kAddBreakpointFailed + UpperHex(address, 8);
  if (capacity == kUnlimited)
    return text + texts::kCouldNotModifyMemory;
  if (capacity == 1)
    return text + texts::kAlreadySet;
  return text;
}

}  // namespace

bool SetProgramBreak(DriverSession& session, const char* name, uint32_t address, uint8_t number,
                     uint8_t passCount, const MsgRef& msg) {
  return RunDebugExport(session, BreakExport(name), msg, [&](TDebugCapable& target) {
    const int32_t capacity = target.BreakpointCapacity();
    if (!RoomForBreakpoint(target, capacity, msg))
      return false;
    if (!target.InProgramMemory(address)) {
      msg.Write(texts::kAddBreakpointFailed + UpperHex(address, 8) +
                texts::kBreakOutsideProgramMemory);
      return false;
    }
    if (target.SetBreakpoint(address, number, passCount))
      return true;
    msg.Write(AddFailure(address, capacity));
    return false;
  });
}

bool ClearProgramBreak(DriverSession& session, const char* name, uint32_t address, uint8_t number,
                       const MsgRef& msg) {
  return RunDebugExport(session, BreakExport(name), msg, [&](TDebugCapable& target) {
    if (address == kEveryBreakpoint) {
      // Back to hardware mode, which puts back every planted instruction and resets the target.
      target.SetBreakMode(0);
      target.Breakpoints.Clear();
      return true;
    }
    if (target.ClearBreakpoint(address, number))
      return true;
    const std::string hex = UpperHex(address, 8);
    if (target.BreakpointCapacity() == kUnlimited)
      msg.Write(texts::kRemoveBreakpointFailed + hex + texts::kCouldNotModifyMemory);
    else
      msg.Write(texts::kRemoveUnsetBreakpoint + hex + texts::kWasNotSet);
    return false;
  });
}

bool SetDataBreak(DriverSession& session, const DataBreak& watch, const MsgRef& msg) {
  return RunDebugExport(session, BreakExport("DBG_SET_RAM_BREAK"), msg, [&](TDebugCapable& target) {
    const int32_t capacity = target.BreakpointCapacity();
    if (!RoomForBreakpoint(target, capacity, msg))
      return false;
    if (target.SetDataBreakpoint(watch.address, watch.accessType, watch.passCount, watch.number,
                                 watch.value))
      return true;
    msg.Write(AddFailure(watch.address, capacity));
    return false;
  });
}

bool ClearDataBreak(DriverSession& session, uint16_t address, uint8_t number, const MsgRef& msg) {
  return RunDebugExport(session, BreakExport("DBG_CLEAR_RAM_BREAK"), msg,
                        [&](TDebugCapable& target) {
                          if (!RoomForBreakpoint(target, target.BreakpointCapacity(), msg))
                            return false;
                          if (target.ClearDataBreakpoint(address, number))
                            return true;
                          msg.Write(texts::kRemoveRamBreakpointFailed + UpperHex(address, 8));
                          return false;
                        });
}

bool SetBreakMode(DriverSession& session, uint8_t mode, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_SET_BREAK_MODE", .kind = IsDebugCapableKind};
  return RunGuarded(session, operation, msg, [&] {
    // Kept for the targets detected later, and passed to the current one.
    TGetPic::Instance().SetBreakMode(mode);
    TFPIC* current = TGetPic::Instance().CurrentTarget();
    if (current == nullptr) {
      msg.Write(texts::kNoTargetShort);
      return false;
    }
    if (TDebugCapable* target = DebuggingLayerOf(current))
      target->Breakpoints.Mode = mode;
    return true;
  });
}

}  // namespace tethra
