// The read-back worker: the target's memories into a HEX file.
#pragma once

#include <string>

#include "driver/interface/session.h"
#include "driver/interface/shorttext.h"
#include "driver/targets/fpic.h"

namespace tethra {

bool UploadFromTarget(DriverSession& session, const std::string& fileName,
                      const TProgress& progress, const MsgRef& msg);

}  // namespace tethra
