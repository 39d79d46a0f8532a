// The three plain controls of the target's reset line: hold the target in reset, release it
// after detecting it, and release it with the programming supply on MCLR and no detection. None
// of them needs the debugging layer.
#pragma once

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"

namespace tethra {

bool HoldTargetInReset(DriverSession& session, const MsgRef& msg);
bool ReleaseDetectedTarget(DriverSession& session, const MsgRef& msg);
bool ReleaseTargetWithSupply(DriverSession& session, const MsgRef& msg);

}  // namespace tethra
