// The modify workers: patches of program memory and data EEPROM that the current target queues
// and merges into its next download.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

bool ModifyRom(DriverSession& session, uint32_t address, uint32_t count, const uint8_t* buffer,
               const MsgRef& msg);
bool ModifyEeprom(DriverSession& session, uint16_t address, uint16_t count, const uint8_t* buffer,
                  const MsgRef& msg);

}  // namespace tethra
