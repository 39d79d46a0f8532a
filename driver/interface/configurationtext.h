// The configuration-read worker: the target's configuration bytes as hexadecimal text and as the
// chip definition's description of each configuration word.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

bool ReadConfigurationText(DriverSession& session, uint8_t* rawText, int32_t rawCapacity,
                           uint8_t* fuseText, int32_t fuseCapacity, const MsgRef& msg);

}  // namespace tethra
