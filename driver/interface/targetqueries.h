// The workers that ask about the target and the ICD without programming: the target test, the
// target's name, the families the ICD supports, the raw device IDs and the target's supply.
#pragma once

#include <cstdint>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

bool GetDeviceId(DriverSession& session, uint8_t families, uint8_t* idText, int32_t capacity,
                 const MsgRef& msg);
bool ReadVdd(DriverSession& session, uint8_t source, double* volts, const MsgRef& msg);
bool TestTarget(DriverSession& session, uint8_t* targetName, int32_t capacity, const MsgRef& msg);
bool GetTargetName(DriverSession& session, uint8_t* targetName, int32_t capacity, bool keepSession,
                   const MsgRef& msg);
bool GetSupportedTargets(DriverSession& session, uint8_t* targets, uint8_t* icdFamilies,
                         const MsgRef& msg);

}  // namespace tethra
