// Running a debugged target: reset into the debug executive, run until a stop or the host's stop
// request, single steps, the stop request itself (made from the host's idle callback while a run
// waits), and the target's clock.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

struct RunResult {
  int32_t* stop = nullptr;
  uint16_t* debugStatus = nullptr;  // the byte-wide exports get the low byte
  uint8_t* breakReached = nullptr;
};

bool ResetIntoDebugger(DriverSession& session, const MsgRef& msg);
// wideStatus: the 16-bit debug status of DBG_GO2 (two reads on the 16-bit family).
bool GoTarget(DriverSession& session, const char* name, bool userStream, bool wideStatus,
              const RunResult& result, const MsgRef& msg);
bool StepTarget(DriverSession& session, const char* name, bool wideStatus, const RunResult& result,
                const MsgRef& msg);
bool StopTarget(DriverSession& session, const MsgRef& msg);
bool GetClockSpeed(DriverSession& session, bool redetect, double* speed, const MsgRef& msg);

}  // namespace tethra
