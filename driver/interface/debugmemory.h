// The memories of a debugged target: data memory through the register-alias map, the map of valid
// data addresses, program memory and data EEPROM (through the debug executive or the programming
// commands), the hardware return stack, and the program's byte stack and character stream.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "tethra.h"

namespace tethra {

bool ReadRam(DriverSession& session, uint16_t address, uint16_t count, uint8_t* buffer,
             const MsgRef& msg);
bool WriteRam(DriverSession& session, uint16_t address, uint16_t count, const uint8_t* buffer,
              const MsgRef& msg);
bool ValidRam(DriverSession& session, uint16_t address, uint16_t count, uint8_t* buffer,
              const MsgRef& msg);

struct MemoryAccess {
  bool debugAccess = false;  // through the debug executive, else the programming commands
  uint32_t address = 0;
  uint32_t count = 0;
};
bool ReadRom(DriverSession& session, const MemoryAccess& access, uint8_t* buffer,
             const MsgRef& msg);
bool WriteRom(DriverSession& session, const MemoryAccess& access, const uint8_t* buffer,
              const MsgRef& msg);
bool ReadEepromExport(DriverSession& session, const MemoryAccess& access, uint8_t* buffer,
                      const MsgRef& msg);
bool WriteEepromExport(DriverSession& session, const MemoryAccess& access, const uint8_t* buffer,
                       const MsgRef& msg);
bool ReadHardwareStack(DriverSession& session, uint16_t address, uint16_t count, uint8_t* buffer,
                       const MsgRef& msg);
bool WriteHardwareStack(DriverSession& session, uint16_t address, uint16_t count,
                        const uint8_t* buffer, const MsgRef& msg);

bool ReadByteStackExport(DriverSession& session, uint16_t* depth, uint8_t* buffer,
                         const MsgRef& msg);
bool SendTargetInput(DriverSession& session, uint8_t value, const MsgRef& msg);
bool SetTargetOutput(DriverSession& session, TethraOutputHandler handler);

}  // namespace tethra
