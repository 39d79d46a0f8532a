// Program and data breakpoints of a debugged target, and the break mode. They take no command
// lock: a host sets and clears them while a run waits.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

// The address that clears every program breakpoint.
inline constexpr uint32_t kEveryBreakpoint = 0xFFFFFFFF;

bool SetProgramBreak(DriverSession& session, const char* name, uint32_t address, uint8_t number,
                     uint8_t passCount, const MsgRef& msg);
bool ClearProgramBreak(DriverSession& session, const char* name, uint32_t address, uint8_t number,
                       const MsgRef& msg);
struct DataBreak {
  uint16_t address = 0;
  uint8_t accessType = 0;
  uint8_t passCount = 0;
  uint8_t number = 0;
  uint8_t value = 0;
};
bool SetDataBreak(DriverSession& session, const DataBreak& watch, const MsgRef& msg);
bool ClearDataBreak(DriverSession& session, uint16_t address, uint8_t number, const MsgRef& msg);
bool SetBreakMode(DriverSession& session, uint8_t mode, const MsgRef& msg);

}  // namespace tethra
