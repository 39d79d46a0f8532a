// The checksum worker: the program-memory checksum of the target as the family computes it from a
// read-back without the data EEPROM.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/targets/fpic.h"

namespace tethra {

bool CalcChecksum(DriverSession& session, uint16_t* checksum, const TProgress& progress,
                  const MsgRef& msg);

}  // namespace tethra
