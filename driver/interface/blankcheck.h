// The blank-check worker: a verify of the target against a blank image of the chosen memories.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/targets/fpic.h"

namespace tethra {

// region 1: every memory, 2: program memory, 3: data EEPROM; any other value verifies the image
// the target holds unchanged. The findings are in the verification results.
bool VerifyBlank(DriverSession& session, int32_t region, bool cancelable, const TProgress& progress,
                 const MsgRef& msg);

}  // namespace tethra
